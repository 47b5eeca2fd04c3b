// Tests arrange the model family and the port as LoadConfig would have
// read them.
#pragma once

#include "link/settings.h"

namespace ups::test {

inline void SetModelKey(const QString& key)
{
    LinkSettings s = CurrentLink();
    s.ModelKey = key;
    SetLink(s);
}

// The port alone; the other settings stay as they are.
inline void SetPort(Port port)
{
    LinkSettings s = CurrentLink();
    s.port = port;
    SetLink(s);
}

}  // namespace ups::test
