// Every Power.INI key the monitor acts on, as one table, and the typed
// value they make. The file is read in one place (ReadSettings); everyone
// else is handed the value.
#pragma once

#include "link/settings.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace ups {

enum class SettingType : uint8_t {
    Text,         // used as written
    Switch,       // on only when it reads as the number 1
    Minutes,      // a delay in minutes
    MinutesWord,  // minutes followed by " Minutes"
    Number,       // a number within min..max; anything else is off
    Choice,       // one of a few words
    Path,         // read whole, never cut; refused when too long
};

struct SettingRow {
    const char* section;
    const char* key;
    SettingType type;
    // Written, this value reads as the key being absent does.
    const char* def;
    double min;  // both 0: no range
    double max;
    const char* dialog;  // the dialog that writes the key

    QString sectionName() const { return QLatin1String(section); }
    QString keyName() const { return QLatin1String(key); }
    QString defText() const { return QString::fromLatin1(def); }
};

namespace powerini {
// The longest delay a count of seconds holds: 2147483647 s in whole minutes.
inline constexpr double kMaxMinutes = 35791394;
// clang-format off
inline constexpr SettingRow kModel{               "Config", "UPS Model",             SettingType::Text,        "0",         0, 0,          "General Setting"};
inline constexpr SettingRow kPort{                "Config", "Communications Port",   SettingType::Choice,      "USB",       0, 0,          "General Setting"};
inline constexpr SettingRow kRecordInterval{      "Config", "Record UPS Data",       SettingType::MinutesWord, "1 Minutes", 0, kMaxMinutes, "General Setting"};
inline constexpr SettingRow kLanguage{            "Config", "Language",              SettingType::Choice,      "0",         0, 0,          "General Setting"};
inline constexpr SettingRow kPopupWarnings{       "Config", "MessageEnable",         SettingType::Switch,      "0",         0, 0,          "General Setting"};
inline constexpr SettingRow kDesktopNotifications{"Config", "Desktop Notifications", SettingType::Switch,      "1",         0, 0,          "General Setting"};
inline constexpr SettingRow kLowBattery{          "Config", "Low Battery",           SettingType::Minutes,     "1",         0, kMaxMinutes, "Shutdown Parameter"};
inline constexpr SettingRow kTurnOffDelay{        "Config", "TurnOff Delay",         SettingType::Text,        "0",         0, 0,          "Shutdown Parameter"};
inline constexpr SettingRow kWarning{             "Config", "Warning Message",       SettingType::Minutes,     "3",         0, kMaxMinutes, "Shutdown Parameter"};
inline constexpr SettingRow kAcFail{              "Config", "AC Fail",               SettingType::Minutes,     "3",         0, kMaxMinutes, "Shutdown Parameter"};
inline constexpr SettingRow kRuntimeLeft{         "Config", "Runtime Left",          SettingType::Number,      "",          1, 1440,       "Shutdown Parameter"};
inline constexpr SettingRow kCommandFile{         "Config", "Command File",          SettingType::Switch,      "0",         0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kFilePath{            "Config", "File Path",             SettingType::Path,        "",          0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kAutoSave{            "Config", "AutoSave",              SettingType::Switch,      "0",         0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kShutdownSystem{      "Config", "Shutdown System",       SettingType::Switch,      "0",         0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kShutdownAction{      "Config", "Shutdown Action",       SettingType::Choice,      "PowerOff",  0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kTurnOffUps{          "Config", "TurnOff UPS",           SettingType::Switch,      "0",         0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kDisplayClosedFiles{  "Config", "Display Closed Files",  SettingType::Switch,      "0",         0, 0,          "Shutdown Sequence"};
inline constexpr SettingRow kEnableEmail{         "Config", "Enable Email",          SettingType::Switch,      "0",         0, 0,          "Broadcast"};
inline constexpr SettingRow kShutdownKey{         "Config", "Shutdown Key",          SettingType::Text,        "3F8A1C6D92E04B7D5A", 0, 0, ""};
// clang-format on
// "Shutdown Key" is only ever written by hand: the argument shut.exe is given.
}  // namespace powerini

// Every row, in the order the dialogs show them.
inline constexpr std::array<const SettingRow*, 20> kSettingRows{
    &powerini::kModel,          &powerini::kPort,          &powerini::kRecordInterval,
    &powerini::kLanguage,       &powerini::kPopupWarnings, &powerini::kDesktopNotifications,
    &powerini::kLowBattery,     &powerini::kTurnOffDelay,  &powerini::kWarning,
    &powerini::kAcFail,         &powerini::kRuntimeLeft,   &powerini::kCommandFile,
    &powerini::kFilePath,       &powerini::kAutoSave,      &powerini::kShutdownSystem,
    &powerini::kShutdownAction, &powerini::kTurnOffUps,    &powerini::kDisplayClosedFiles,
    &powerini::kEnableEmail,    &powerini::kShutdownKey,
};

enum class Language : uint8_t { None, Chinese, English };

struct Settings {
    Port port;
    QString ModelKey;                                 // the model family's key
    std::chrono::seconds LowBattDelay{0};             // battery low to the shutdown
    std::chrono::seconds WarnInterval{0};             // between pop-up warnings on battery
    std::chrono::seconds AcFailDelay{0};              // utility failure to the shutdown
    std::chrono::seconds RecordInterval{0};           // between readings rows
    QString turnOffDelay = QStringLiteral("0");       // minutes as written: the UPS command carries the text
    std::optional<std::chrono::seconds> runtimeLeft;  // estimated runtime that starts the low-battery countdown
    Language language = Language::None;
    bool popupWarnings = false;
    bool desktopNotifications = true;
    bool EmailEnabled = false;
    bool commandFile = false;
    std::optional<QString> filePath;  // nullopt: too long to be run
    bool autoSave = false;
    bool shutdownSystem = false;
    QString shutdownAction = QStringLiteral("PowerOff");
    bool turnOffUps = false;
    bool displayClosedFiles = false;
    QString shutdownKey = QString::fromLatin1(powerini::kShutdownKey.def);

    bool operator==(const Settings&) const = default;
};

// Reads every row of the file. A delay or port that cannot be used is said
// on standard error and on the panel, with what is used instead; a port
// that cannot be used leaves `previousPort` (USB when there is none).
Settings ReadSettings(const QString& path, Port previousPort);

// The value last applied (a fresh start: Settings{}). Apply also hands the
// link its part.
const Settings& CurrentSettings();
void ApplySettings(const Settings& s);

inline bool InChinese() { return CurrentSettings().language == Language::Chinese; }
inline bool InEnglish() { return CurrentSettings().language == Language::English; }

}  // namespace ups
