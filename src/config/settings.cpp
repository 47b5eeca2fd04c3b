/*
 * Keeps the settings dialogs' boxes to values the monitor can use, and reads and writes the
 * dialogs' three groups of Power.INI keys. Every key sits in the section named by the model row.
 * Readers take a missing key as the struct's own default; each saver hands all of its dialog's
 * keys to a single ini::Update call. The interval rules defer to MinutesToSeconds, so a box keeps
 * only text the monitor would turn into a positive count of seconds.
 */
#include "config/settings.h"

#include "config/loadconfig.h"
#include "platform/ini.h"

#include <QRegularExpression>

namespace ups {
namespace {

const QString kOneMinute = QStringLiteral("1 Minutes");
const QString kMinutesWord = QStringLiteral(" Minutes");
// The length of " Minutes", a space and seven letters; text no longer than this holds no number.
constexpr qsizetype kWordLength = 8;

QString config() { return powerini::kModel.sectionName(); }  // every key of the dialogs is in it
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Only the number before the last eight characters is checked, not the word: "5 Minutes" gives 300
// s and passes, while "0.001 Minutes" is 0.06 s, rounds to 0 and fails.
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
    // Accepts "3", " -2.5 ", "4." and ".5"; refuses "", "1e3" and "1,5".
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    return number.match(text).hasMatch();
}

QString IntervalBoxRule(const QString& text)
{
    // A bare number is what a person types for minutes.
    if (ReadsAsNumber(text))
        return IntervalBoxRule(text.trimmed() + kMinutesWord);
    // A number, the word in any case and a positive seconds count are all needed: "5 MINUTES"
    // stays as typed, while "0 Minutes" and "5 Hours" become "1 Minutes".
    if (text.size() <= kWordLength || !ReadsAsNumber(text.left(text.size() - kWordLength)) ||
        text.right(kWordLength).compare(kMinutesWord, Qt::CaseInsensitive) != 0 || !usableInterval(text))
        return kOneMinute;
    return text;
}

// A stored value passes whenever its number gives positive seconds, so OK writes it back
// unchanged.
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
    // toInt refuses fractions, so "2.5", "0" and "1441" give empty; " 30 " is kept as "30".
    const int v = text.trimmed().toInt(&ok);
    return ok && v >= 1 && v <= 1440 ? text.trimmed() : QString();
}

GeneralSettings ReadGeneralSettings()
{
    // One read of the section, so every field comes from the same state of the file.
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    GeneralSettings s;
    s.model = c.whole(powerini::kModel.keyName(), s.model);
    s.port = c.whole(powerini::kPort.keyName(), s.port);
    s.interval = c.whole(powerini::kRecordInterval.keyName(), s.interval);
    s.language = c.whole(powerini::kLanguage.keyName(), s.language);
    // A missing MessageEnable is off; a missing Desktop Notifications takes the row's default "1",
    // which is on.
    s.popupWarnings = IniSwitchOn(c.whole(powerini::kPopupWarnings.keyName(), QStringLiteral("0")));
    s.desktopNotifications =
        IniSwitchOn(c.whole(powerini::kDesktopNotifications.keyName(), powerini::kDesktopNotifications.defText()));
    return s;
}

ShutdownParameters ReadShutdownParameters()
{
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    ShutdownParameters s;
    s.lowBattery = c.whole(powerini::kLowBattery.keyName(), s.lowBattery);
    s.turnOffDelay = c.whole(powerini::kTurnOffDelay.keyName(), s.turnOffDelay);
    s.warning = c.whole(powerini::kWarning.keyName(), s.warning);
    s.acFail = c.whole(powerini::kAcFail.keyName(), s.acFail);
    // The NUL marker tells a missing key from one stored empty: a stored empty value gives
    // runtimeLeftStored true with an empty runtimeLeft.
    const QString missing(QChar(0));  // no stored value holds it
    const QString left = c.whole(powerini::kRuntimeLeft.keyName(), missing);
    s.runtimeLeftStored = left != missing;
    s.runtimeLeft = s.runtimeLeftStored ? left : QString();
    return s;
}

ShutdownSwitches ReadShutdownSwitches()
{
    const ini::Section c = ini::ReadSection(PowerIniPath(), config());
    // A missing switch reads as "0", which is off.
    auto on = [&](const SettingRow& r) { return IniSwitchOn(c.whole(r.keyName(), QStringLiteral("0"))); };
    ShutdownSwitches s;
    s.commandFile = on(powerini::kCommandFile);
    s.filePath = c.whole(powerini::kFilePath.keyName(), QString());
    s.autoSave = on(powerini::kAutoSave);
    s.shutdownSystem = on(powerini::kShutdownSystem);
    s.shutdownAction = c.whole(powerini::kShutdownAction.keyName(), s.shutdownAction);
    s.turnOffUps = on(powerini::kTurnOffUps);
    s.displayClosedFiles = on(powerini::kDisplayClosedFiles);
    return s;
}

bool SaveGeneralSettings(const GeneralSettings& s)
{
    // flag writes each boolean as "1" or "0", which IniSwitchOn reads back as on and off.
    return ini::Update(PowerIniPath(), config(),
                       {{powerini::kModel.keyName(), s.model},
                        {powerini::kPort.keyName(), s.port},
                        {powerini::kRecordInterval.keyName(), s.interval},
                        {powerini::kLanguage.keyName(), s.language},
                        {powerini::kPopupWarnings.keyName(), flag(s.popupWarnings)},
                        {powerini::kDesktopNotifications.keyName(), flag(s.desktopNotifications)}});
}

bool SaveShutdownParameters(const ShutdownParameters& s)
{
    QList<ini::KeyChange> keys{
        {powerini::kLowBattery.keyName(), s.lowBattery},
        {powerini::kTurnOffDelay.keyName(), s.turnOffDelay},
        {powerini::kWarning.keyName(), s.warning},
        {powerini::kAcFail.keyName(), s.acFail},
    };
    // A file without Runtime Left stays without it until a value is entered; once the key is
    // stored, even an empty value is written back.
    if (s.runtimeLeftStored || !s.runtimeLeft.isEmpty())
        keys.append({powerini::kRuntimeLeft.keyName(), s.runtimeLeft});
    return ini::Update(PowerIniPath(), config(), keys);
}

bool SaveShutdownSwitches(const ShutdownSwitches& s)
{
    return ini::Update(PowerIniPath(), config(),
                       {{powerini::kCommandFile.keyName(), flag(s.commandFile)},
                        {powerini::kFilePath.keyName(), s.filePath},
                        {powerini::kAutoSave.keyName(), flag(s.autoSave)},
                        {powerini::kShutdownSystem.keyName(), flag(s.shutdownSystem)},
                        {powerini::kShutdownAction.keyName(), s.shutdownAction},
                        {powerini::kTurnOffUps.keyName(), flag(s.turnOffUps)},
                        {powerini::kDisplayClosedFiles.keyName(), flag(s.displayClosedFiles)}});
}

}  // namespace ups
