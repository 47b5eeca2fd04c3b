/*
 * Writes a complete first Power.INI when none exists, and stores what Detect found; both go
 * through the settings savers and the ini writer at PowerIniPath().
 */
#include "config/firststart.h"

#include "config/detect.h"
#include "config/loadconfig.h"
#include "config/settings.h"
#include "platform/ini.h"

#include <QFileInfo>

namespace ups {

bool WriteFirstConfig(const QString& locale)
{
    const QString path = PowerIniPath();
    // A symbolic link counts as an existing file even when its target is missing, because
    // QFileInfo::exists follows the link; nothing is written over it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return false;
    GeneralSettings general;
    // Any key no family lists is polled as this one.
    general.model = QStringLiteral("ON LINE");
    general.port = QStringLiteral("USB");
    general.interval = QStringLiteral("1 Minutes");
    general.language = locale.startsWith(QLatin1String("zh")) ? QStringLiteral("Chinese") : QStringLiteral("English");
    general.popupWarnings = false;
    ShutdownParameters delays;
    // Each delay gets the value the monitor falls back to for that key.
    delays.lowBattery = DelayFallback(QStringLiteral("Low Battery"));
    delays.turnOffDelay = DelayFallback(QStringLiteral("TurnOff Delay"));
    delays.warning = DelayFallback(QStringLiteral("Warning Message"));
    delays.acFail = DelayFallback(QStringLiteral("AC Fail"));
    // The steps run in order and stop at the first failure, so true means every section was
    // written, while a failure can leave the file part-written.
    return SaveGeneralSettings(general) && SaveShutdownParameters(delays) && SaveShutdownSwitches({}) &&
           ini::Write(path, QStringLiteral("Config"), QStringLiteral("Enable Email"), QStringLiteral("0"));
}

bool StoreDetected(const DetectFound& found)
{
    const QString path = PowerIniPath();
    const QString config = QStringLiteral("Config");
    if (found.device == QLatin1String("USB"))
        return ini::Update(path, config, {{QStringLiteral("Communications Port"), QStringLiteral("USB")}});
    // The device goes under COM1 in [Ports] first; if that write fails, [Config] is left as it
    // was.
    return ini::Write(path, QStringLiteral("Ports"), QStringLiteral("COM1"), found.device) &&
           ini::Update(path, config,
                       {{QStringLiteral("UPS Model"), found.model},
                        {QStringLiteral("Communications Port"), QStringLiteral("COM1")}});
}

}  // namespace ups
