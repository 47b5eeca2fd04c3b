// What the link polls with: the port and the model family. The
// configuration hands them over each time it is read.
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

struct LinkSettings {
    Port port;
    QString ModelKey;  // the model family's key
    bool operator==(const LinkSettings&) const = default;
};

const LinkSettings& CurrentLink();
void SetLink(const LinkSettings& s);

}  // namespace ups
