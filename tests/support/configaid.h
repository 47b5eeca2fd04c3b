// Tests pick the language and the switches the settings would give, leaving
// what the link polls with as the test arranged it.
#pragma once

#include "config/loadconfig.h"
#include "config/settingstable.h"
#include "link/settings.h"

#include <functional>

namespace ups::test {

inline void ChangeSettings(const std::function<void(Settings&)>& change)
{
    Settings s = CurrentSettings();
    change(s);
    s.port = CurrentLink().port;
    s.ModelKey = CurrentLink().ModelKey;
    ApplySettings(s);
}

// Power.INI read again, as the monitor does when the file changes; the
// language stays the one the test picked.
inline void ReloadSettings()
{
    ChangeSettings([](Settings& s) {
        const Language picked = s.language;
        s = ReadSettings(PowerIniPath(), CurrentLink().port);
        s.language = picked;
    });
}

// "C" Chinese, "E" English, anything else neither (no texts).
inline void UseLanguage(const QString& code)
{
    ChangeSettings([&](Settings& s) {
        s.language = code == QLatin1String("C")   ? Language::Chinese
                     : code == QLatin1String("E") ? Language::English
                                                  : Language::None;
    });
}

inline QString LanguageNow()
{
    switch (CurrentSettings().language) {
    case Language::Chinese: return QStringLiteral("C");
    case Language::English: return QStringLiteral("E");
    case Language::None: break;
    }
    return {};
}

}  // namespace ups::test
