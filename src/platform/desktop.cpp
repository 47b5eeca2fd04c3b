/*
 * Holds the installed ShellUi; passing null falls back to the do-nothing one.
 */
#include "platform/desktop.h"

namespace ups {
namespace {
ShellUi nullUi;
ShellUi* current = &nullUi;
}  // namespace

ShellUi& Ui() { return *current; }
void SetUi(ShellUi* ui) { current = ui ? ui : &nullUi; }

}  // namespace ups
