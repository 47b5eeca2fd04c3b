#include "config/settings.h"

#include "config/loadconfig.h"
#include "platform/ini.h"

#include <QRegularExpression>

namespace ups {
namespace {

const QString kOneMinute = QStringLiteral("1 Minutes");
const QString kMinutesWord = QStringLiteral(" Minutes");
constexpr qsizetype kWordLength = 8;

QString config() { return QStringLiteral("Config"); }
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

bool usableInterval(const QString& text)
{
    if (text.size() <= kWordLength)
        return false;
    const std::optional<int32_t> s = MinutesToSeconds(text.left(text.size() - kWordLength));
    return s && *s > 0;
}

}  // namespace

bool ReadsAsNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    return number.match(text).hasMatch();
}

QString IntervalBoxRule(const QString& text)
{
    // A bare number is what a person types for minutes.
    if (ReadsAsNumber(text))
        return IntervalBoxRule(text.trimmed() + kMinutesWord);
    if (text.size() <= kWordLength || !ReadsAsNumber(text.left(text.size() - kWordLength)) ||
        text.right(kWordLength).compare(kMinutesWord, Qt::CaseInsensitive) != 0 || !usableInterval(text))
        return kOneMinute;
    return text;
}

QString ShownInterval(const QString& stored) { return usableInterval(stored) ? stored : IntervalBoxRule(stored); }

QString DelayBoxRule(const QString& text, const QString& replacement)
{
    // A negative delay would end a countdown at once.
    if (!ReadsAsNumber(text) || text.trimmed().startsWith(QLatin1Char('-')))
        return replacement;
    return text;
}

QString RuntimeLeftBoxRule(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 1 && v <= 1440 ? text.trimmed() : QString();
}

GeneralSettings ReadGeneralSettings()
{
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    GeneralSettings s;
    s.model = c.whole(QStringLiteral("UPS Model"), s.model);
    s.port = c.whole(QStringLiteral("Communications Port"), s.port);
    s.interval = c.whole(QStringLiteral("Record UPS Data"), s.interval);
    s.language = c.whole(QStringLiteral("Language"), s.language);
    s.popupWarnings = IniSwitchOn(c.whole(QStringLiteral("MessageEnable"), QStringLiteral("0")));
    s.desktopNotifications = DesktopNotificationsOn();
    return s;
}

ShutdownParameters ReadShutdownParameters()
{
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    ShutdownParameters s;
    s.lowBattery = c.whole(QStringLiteral("Low Battery"), s.lowBattery);
    s.turnOffDelay = c.whole(QStringLiteral("TurnOff Delay"), s.turnOffDelay);
    s.warning = c.whole(QStringLiteral("Warning Message"), s.warning);
    s.acFail = c.whole(QStringLiteral("AC Fail"), s.acFail);
    const QString missing(QChar(0));  // no stored value holds it
    const QString left = c.whole(QStringLiteral("Runtime Left"), missing);
    s.runtimeLeftStored = left != missing;
    s.runtimeLeft = s.runtimeLeftStored ? left : QString();
    return s;
}

ShutdownSwitches ReadShutdownSwitches()
{
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    auto on = [&](const char* key) { return IniSwitchOn(c.whole(QLatin1String(key), QStringLiteral("0"))); };
    ShutdownSwitches s;
    s.commandFile = on("Command File");
    s.filePath = c.whole(QStringLiteral("File Path"), QString());
    s.autoSave = on("AutoSave");
    s.shutdownSystem = on("Shutdown System");
    s.shutdownAction = c.whole(QStringLiteral("Shutdown Action"), s.shutdownAction);
    s.turnOffUps = on("TurnOff UPS");
    s.displayClosedFiles = on("Display Closed Files");
    return s;
}

bool SaveGeneralSettings(const GeneralSettings& s)
{
    return ini::Update(PowerIniPath(), config(),
                       {{QStringLiteral("UPS Model"), s.model},
                        {QStringLiteral("Communications Port"), s.port},
                        {QStringLiteral("Record UPS Data"), s.interval},
                        {QStringLiteral("Language"), s.language},
                        {QStringLiteral("MessageEnable"), flag(s.popupWarnings)},
                        {QStringLiteral("Desktop Notifications"), flag(s.desktopNotifications)}});
}

bool SaveShutdownParameters(const ShutdownParameters& s)
{
    QList<ini::KeyChange> keys{
        {QStringLiteral("Low Battery"), s.lowBattery},
        {QStringLiteral("TurnOff Delay"), s.turnOffDelay},
        {QStringLiteral("Warning Message"), s.warning},
        {QStringLiteral("AC Fail"), s.acFail},
    };
    if (s.runtimeLeftStored || !s.runtimeLeft.isEmpty())
        keys.append({QStringLiteral("Runtime Left"), s.runtimeLeft});
    return ini::Update(PowerIniPath(), config(), keys);
}

bool SaveShutdownSwitches(const ShutdownSwitches& s)
{
    return ini::Update(PowerIniPath(), config(),
                       {{QStringLiteral("Command File"), flag(s.commandFile)},
                        {QStringLiteral("File Path"), s.filePath},
                        {QStringLiteral("AutoSave"), flag(s.autoSave)},
                        {QStringLiteral("Shutdown System"), flag(s.shutdownSystem)},
                        {QStringLiteral("Shutdown Action"), s.shutdownAction},
                        {QStringLiteral("TurnOff UPS"), flag(s.turnOffUps)},
                        {QStringLiteral("Display Closed Files"), flag(s.displayClosedFiles)}});
}

}  // namespace ups
