#include "config/loadconfig.h"

#include "link/commands.h"
#include "link/decoders.h"
#include "link/families.h"
#include "link/linkio.h"
#include "link/network.h"
#include "link/settings.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialdevices.h"
#include "platform/serialport.h"
#include "platform/trouble.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ups {

QString PowerIniPath() { return AppPath(QStringLiteral("\\Power.INI")); }

double IniNumber(const QString& value)
{
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

bool IniSwitchOn(const QString& value) { return IniNumber(value) == 1.0; }

std::optional<int32_t> MinutesToSeconds(const QString& minutes)
{
    bool ok = false;
    const double d = minutes.trimmed().toDouble(&ok);
    const bool huge = std::isinf(d) && d > 0;  // also a number past the range of a double
    if ((!ok && !huge) || std::isnan(d) || d < 0)
        return std::nullopt;
    const float s = static_cast<float>(d) * 60.0f;
    if (!(s < 2147483648.0f))
        return std::numeric_limits<int32_t>::max();
    // Halves go to the even neighbour (the default rounding mode).
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(s)));
}

namespace {

QString configKind(const char* key) { return QStringLiteral("config ") + QLatin1String(key); }

// The delays, in the order they are read. A value that is not a number of
// minutes, or is negative, never means "at once": it falls back to what the
// Shutdown Parameter dialog puts in such a box, the record interval to one
// minute, which also replaces 0 (a row every second), as does the warning
// interval (a pop-up every second).
struct DelayKey {
    const char* key;
    const char* fallback;  // minutes
    std::chrono::seconds Settings::*field;
    bool minutesWord;  // "2 Minutes": the last 8 characters are not part of the number
    bool zeroAllowed;
};
constexpr DelayKey kDelayKeys[] = {
    {powerini::kLowBattery.key, powerini::kLowBattery.def, &Settings::LowBattDelay, false, true},
    {powerini::kWarning.key, powerini::kWarning.def, &Settings::WarnInterval, false, false},
    {powerini::kAcFail.key, powerini::kAcFail.def, &Settings::AcFailDelay, false, true},
    {powerini::kRecordInterval.key, "1", &Settings::RecordInterval, true, false},
};

std::optional<int32_t> delaySeconds(const DelayKey& k, const QString& text)
{
    if (!k.minutesWord)
        return MinutesToSeconds(text);
    if (text.size() > 8)
        return MinutesToSeconds(text.left(text.size() - 8));
    return std::nullopt;
}

DelayFault delayFault(const DelayKey& k, const std::optional<int32_t>& seconds)
{
    if (!seconds)
        return DelayFault::NotNumber;
    if (*seconds == std::numeric_limits<int32_t>::max())
        return DelayFault::TooLarge;
    if (*seconds == 0 && !k.zeroAllowed)
        return DelayFault::Zero;
    return DelayFault::None;
}

int32_t readDelay(const ini::Section& config, const DelayKey& k)
{
    const QString key = QLatin1String(k.key);
    const QString text = config.value(key, QString());
    const std::optional<int32_t> seconds = delaySeconds(k, text);
    const DelayFault fault = delayFault(k, seconds);
    if (fault == DelayFault::TooLarge) {
        trouble::Raise(configKind(k.key), QStringLiteral("Power.INI: [Config] %1 \"%2\" is too large: %3 seconds "
                                                         "are used")
                                              .arg(key, text)
                                              .arg(*seconds));
        return *seconds;
    }
    if (fault == DelayFault::None) {
        trouble::Clear(configKind(k.key), QStringLiteral("Power.INI: [Config] %1 is read again").arg(key));
        return *seconds;
    }
    const QString fallback = QLatin1String(k.fallback);
    const QString what = text.isEmpty() ? QStringLiteral("is not set")
                                        : QStringLiteral("\"%1\" is not a usable number of minutes").arg(text);
    const QString used =
        fallback == QLatin1String("1") ? QStringLiteral("1 minute is") : fallback + QStringLiteral(" minutes are");
    trouble::Raise(configKind(k.key), QStringLiteral("Power.INI: [Config] %1 %2: %3 used").arg(key, what, used));
    return *MinutesToSeconds(fallback);
}

// The port names the settings offer, matched without regard to case.
struct PortName {
    const char* name;
    Port port;
};
constexpr PortName kPortNames[] = {
    {"USB", Port::Usb()},   {"COM1", Port::Com(1)}, {"COM2", Port::Com(2)},
    {"COM3", Port::Com(3)}, {"COM4", Port::Com(4)}, {"NUT", Port::Network()},
};

Language languageFrom(const ini::Section& config)
{
    return config.value(powerini::kLanguage.keyName(), QStringLiteral("0")) == QLatin1String("English")
               ? Language::English
               : Language::Chinese;
}

}  // namespace

void LoadLanguage()
{
    Settings s = CurrentSettings();
    s.language = languageFrom(ini::ReadSection(PowerIniPath(), powerini::kLanguage.sectionName()));
    ApplySettings(s);
}

DelayFault CheckDelay(const QString& key, const QString& value)
{
    for (const DelayKey& k : kDelayKeys)
        if (key == QLatin1String(k.key))
            return delayFault(k, delaySeconds(k, value));
    return DelayFault::None;
}

QString DelayFallback(const QString& key)
{
    for (const DelayKey& k : kDelayKeys)
        if (key == QLatin1String(k.key))
            return QLatin1String(k.fallback);
    // The turn-off delay is read where the command is sent, which sends the
    // shortest delay a UPS reads for a key that is not set.
    const QString field = TurnOffDelayField(QStringLiteral("0"));
    return field.startsWith(QLatin1Char('.')) ? QLatin1Char('0') + field : QString::number(field.toInt());
}

bool KnownPortName(const QString& port)
{
    return std::any_of(std::begin(kPortNames), std::end(kPortNames), [&](const PortName& p) {
        return port.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0;
    });
}

Settings ReadSettings(const QString& path, Port previousPort)
{
    if (QFileInfo::exists(path))
        trouble::Clear(QStringLiteral("config file"), QStringLiteral("%1 is there again").arg(path));
    else
        trouble::Raise(QStringLiteral("config file"), QStringLiteral("%1 is not there: the settings are the "
                                                                     "defaults")
                                                          .arg(path));

    const ini::Section c = ini::ReadSection(path, QStringLiteral("Config"));
    // What a key that is not there reads as: "0" unless the row says how a
    // missing key is taken.
    auto text = [&](const SettingRow& r) { return c.value(r.keyName(), QStringLiteral("0")); };
    auto on = [&](const SettingRow& r) { return IniSwitchOn(text(r)); };

    Settings s;
    for (const DelayKey& k : kDelayKeys)
        s.*k.field = std::chrono::seconds(readDelay(c, k));
    s.language = languageFrom(c);
    s.popupWarnings = on(powerini::kPopupWarnings);
    s.desktopNotifications = IniSwitchOn(c.value(powerini::kDesktopNotifications.keyName(), QStringLiteral("1")));
    s.ModelKey = text(powerini::kModel);
    s.EmailEnabled = on(powerini::kEnableEmail);
    s.turnOffDelay = text(powerini::kTurnOffDelay);
    double left = 0;
    if (ReadsAsNumber(c.value(powerini::kRuntimeLeft.keyName(), QString()), &left) && left > 0)
        s.runtimeLeft = std::chrono::seconds(static_cast<int>(std::min(left, powerini::kRuntimeLeft.max) * 60));
    s.commandFile = on(powerini::kCommandFile);
    s.filePath = ini::ReadWhole(path, powerini::kFilePath.sectionName(), powerini::kFilePath.keyName(), QString());
    s.autoSave = on(powerini::kAutoSave);
    s.shutdownSystem = on(powerini::kShutdownSystem);
    s.shutdownAction = c.value(powerini::kShutdownAction.keyName(), powerini::kShutdownAction.defText());
    s.turnOffUps = on(powerini::kTurnOffUps);
    s.displayClosedFiles = on(powerini::kDisplayClosedFiles);
    s.shutdownKey = c.value(powerini::kShutdownKey.keyName(), powerini::kShutdownKey.defText());

    const QString port = c.value(powerini::kPort.keyName(), QString());
    const auto known = std::find_if(std::begin(kPortNames), std::end(kPortNames), [&](const PortName& p) {
        return port.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0;
    });
    if (known != std::end(kPortNames)) {
        s.port = known->port;
        trouble::Clear(QStringLiteral("config Communications Port"),
                       QStringLiteral("Power.INI: [Config] Communications Port is %1 now").arg(s.port.name()));
    } else {
        // The port is left as it was, which at start-up is USB.
        s.port = previousPort.kind() == Port::Kind::None ? Port::Usb() : previousPort;
        const QString what = port.isEmpty() ? QStringLiteral("is not set")
                                            : QStringLiteral("\"%1\" is not USB, COM1 to COM4 or NUT").arg(port);
        trouble::Raise(
            QStringLiteral("config Communications Port"),
            QStringLiteral("Power.INI: [Config] Communications Port %1: the port stays %2").arg(what, s.port.name()));
    }
    return s;
}

void UseSettings(const Settings& s, bool reopenPort)
{
    const bool sameLink = s.port == CurrentLink().port && s.ModelKey == CurrentLink().ModelKey;
    ApplySettings(s);
    if (!reopenPort && sameLink)
        return;

    SetSerialOpenFailed(false);
    if (!s.port.isSerial() || OnNetwork())
        return;  // USB: a serial port opened earlier stays open, unused
    SerialLink& serial = Serial();
    serial.close();
    const QString device = s.port.device();
    if (!serial.open(device, BaudFor(s.ModelKey))) {
        SetSerialOpenFailed(true);  // polled over USB meanwhile, and tried again
        // The design's text, then which device and why, so a person can act.
        QString why = SerialDeviceProblem(device);
        if (why.isEmpty())
            why = QStringLiteral("cannot be opened");
        Ui().messageBox(QStringLiteral("UPS Monitor"),
                        QStringLiteral("Communications Port Error! \n%1 (COM%2): %3")
                            .arg(device.isEmpty() ? QStringLiteral("no device") : device)
                            .arg(s.port.com())
                            .arg(why),
                        false);
    }
}

void LoadConfig() { UseSettings(ReadSettings(PowerIniPath(), CurrentLink().port), true); }

}  // namespace ups
