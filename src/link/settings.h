// The settings of Power.INI that the monitor acts on while it runs. LoadConfig
// is their one writer; the link reads the port, the folders above the rest.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace ups {

// Where the UPS is reached. None is a fresh start before the configuration
// is read; the link polls it over USB, as it does a USB port.
class Port {
public:
    enum class Kind : uint8_t { None, Usb, Serial, Network };

    constexpr Port() = default;
    static constexpr Port Usb() { return Port(Kind::Usb, 0); }
    static constexpr Port Com(int16_t n) { return Port(Kind::Serial, n); }
    static constexpr Port Network() { return Port(Kind::Network, 0); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool isSerial() const { return kind_ == Kind::Serial; }
    constexpr bool isNetwork() const { return kind_ == Kind::Network; }
    // 1 to 4 for COM1 to COM4, else 0.
    constexpr int16_t com() const { return com_; }
    // The device a serial port stands for ([Ports] COMn= or its default);
    // empty for the others.
    QString device() const;
    // As the settings write it: "USB", "COM1", "NUT"; "none".
    QString name() const;

    constexpr bool operator==(const Port&) const = default;

private:
    constexpr Port(Kind k, int16_t n) : kind_(k), com_(n) { }
    Kind kind_ = Kind::None;
    int16_t com_ = 0;
};

struct Settings {
    Port port;
    std::chrono::seconds LowBattDelay{0};    // battery low to the shutdown
    std::chrono::seconds WarnInterval{0};    // between pop-up warnings on battery
    std::chrono::seconds AcFailDelay{0};     // utility failure to the shutdown
    std::chrono::seconds RecordInterval{0};  // between readings rows
    bool EmailEnabled = false;
    QString ModelKey;  // the model family's key, "UPS Model"
};

const Settings& CurrentSettings();
void SetSettings(const Settings& s);
// A fresh start: no port, no delays, mail off.
void ResetSettings();

}  // namespace ups
