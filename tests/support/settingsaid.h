// Tests arrange the model family and the port as LoadConfig would have
// read them.
#pragma once

#include "link/settings.h"

namespace ups::test {

inline void SetModelKey(const QString& key)
{
    Settings s = CurrentSettings();
    s.ModelKey = key;
    SetSettings(s);
}

// The port alone; the other settings stay as they are.
inline void SetPort(Port port)
{
    Settings s = CurrentSettings();
    s.port = port;
    SetSettings(s);
}

}  // namespace ups::test
