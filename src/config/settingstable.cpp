#include "config/settingstable.h"

namespace ups {
namespace {
Settings current;
}  // namespace

const Settings& CurrentSettings() { return current; }

void ApplySettings(const Settings& s)
{
    current = s;
    SetLink({s.port, s.ModelKey});
}

}  // namespace ups
