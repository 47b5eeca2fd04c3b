#include "config/loadconfig.h"

#include "link/families.h"
#include "link/status.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialport.h"
#include "shell/shellui.h"

#include <cmath>

namespace ups {

QString PowerIniPath() { return AppPath(QStringLiteral("\\Power.INI")); }

double IniNumber(const QString& value)
{
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

bool IniSwitchOn(const QString& value) { return IniNumber(value) == 1.0; }

QString ReadConfig(const QString& key, const QString& def)
{
    return ini::Read(PowerIniPath(), QStringLiteral("Config"), key, def);
}

int32_t MinutesToSeconds(const QString& minutes)
{
    const float m = static_cast<float>(IniNumber(minutes));
    const float s = m * 60.0f;
    // Halves go to the even neighbour (the default rounding mode).
    const double r = std::nearbyint(static_cast<double>(s));
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(r);
}

void LoadConfig()
{
    UpsStatus.LowBattDelay = MinutesToSeconds(ReadConfig(QStringLiteral("Low Battery")));
    ReadConfig(QStringLiteral("TurnOff Delay"));  // read in order; used by the shutdown sequence
    UpsStatus.WarnInterval = MinutesToSeconds(ReadConfig(QStringLiteral("Warning Message")));
    UpsStatus.AcFailDelay = MinutesToSeconds(ReadConfig(QStringLiteral("AC Fail")));
    const QString record = ReadConfig(QStringLiteral("Record UPS Data"));
    UpsStatus.RecordInterval = MinutesToSeconds(record.left(std::max<qsizetype>(0, record.size() - 8)));
    LanguageCode = ReadConfig(QStringLiteral("Language")) == QLatin1String("English") ? QStringLiteral("E")
                                                                                       : QStringLiteral("C");
    PopupWarnings = IniSwitchOn(ReadConfig(QStringLiteral("MessageEnable")));
    UpsStatus.ModelKey = ReadConfig(QStringLiteral("UPS Model"));
    UpsStatus.EmailEnabled = vb(IniSwitchOn(ReadConfig(QStringLiteral("Enable Email"))));

    const QString port = ReadConfig(QStringLiteral("Communications Port"));
    if (port == QLatin1String("USB"))
        UpsStatus.PortNumber = 0;
    else if (port.size() == 4 && port.startsWith(QLatin1String("COM")) && port[3] >= QLatin1Char('1') &&
             port[3] <= QLatin1Char('4'))
        UpsStatus.PortNumber = static_cast<int16_t>(port[3].unicode() - '0');

    if (UpsStatus.PortNumber == 0) {
        WantedSerialPort = 0;
        return;  // USB: a serial port opened earlier stays open, unused
    }
    WantedSerialPort = UpsStatus.PortNumber;  // looked for again while it is away
    SerialLink& serial = Serial();
    serial.close();
    if (!serial.open(SerialDeviceFor(UpsStatus.PortNumber), BaudFor(UpsStatus.ModelKey))) {
        UpsStatus.PortNumber = 0;
        Ui().messageBox(QStringLiteral("UPS Monitor"), QStringLiteral("Communications Port Error! "), false);
    }
}

}  // namespace ups
