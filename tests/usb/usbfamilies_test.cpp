// Each model family played by the same scripted unit over the serial port and
// over USB: what the monitor reads, the events it logs and the turn-off it
// sends must not depend on the cable.
#include "fakehid.h"
#include "support/fakeserial.h"
#include "support/settingsaid.h"

#include "link/commands.h"
#include "link/cycle.h"
#include "link/families.h"
#include "link/settings.h"
#include "link/status.h"
#include "protect/events.h"
#include "protect/news.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

// A unit of one family. Its replies are those a serial line carries; over
// USB a frame comes as one report after the echo of its query, a text reply
// in 8-byte reports.
struct Unit {
    const char* key;
    bool utilityOk = true;
    bool batteryLow = false;
    bool loseMiddle = false;  // the next status reply loses its third 8 bytes

    bool line() const { return !FamilyOf(QString::fromLatin1(key)).binaryFrame(); }

    QByteArray status()
    {
        QByteArray r;
        if (line()) {
            r = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";
            r[38] = utilityOk ? '0' : '1';
            r[39] = batteryLow ? '1' : '0';
        } else {
            const char* frames[] = {"00 93 93 50 1e 63 32", "00 00 b0 99 30 a8 82", "00 93 b4 00 30 b0 69"};
            const int which = std::string_view(key) == "VESPERA" ? 0 : std::string_view(key) == "Smart-UPS" ? 1 : 2;
            r = QByteArray::fromHex(frames[which]);
            const int statusByte = which == 1 ? 1 : 0;
            r[statusByte] = static_cast<char>((utilityOk ? 0 : 0x80) | (batteryLow ? 0x40 : 0));
            r += '\r';
        }
        if (loseMiddle) {
            loseMiddle = false;
            r = r.left(16) + r.mid(24);
        }
        return r;
    }

    // The reply to a query, as the serial line carries it; empty for none.
    QByteArray answer(const QByteArray& query, int jReply)
    {
        if (query == "Q1" || query == "Y" || query == "V")
            return status();
        if (query == "MD")
            return "ACME,X1000,V2\r";
        if (query == "I")
            return line() ? "#ACME Power      X1000      V2.0      \r" : "MODEL123MAKER456REV1234567";
        if (query == "J")
            return QByteArray("hdrMODEL123MAKER456REV1234567zzzzzz").mid(7 * (jReply % 5), 7);
        return {};
    }
};

// What one run saw: the readings and flags after each cycle once the
// identity is known, the events logged and what the unit received after the
// turn-off was queued.
struct Played {
    QStringList cycles;
    QStringList events;
    QByteArray turnOff;
};

QString snapshot()
{
    const auto& s = Ups().status;
    const auto& f = Ups().flags;
    return QStringLiteral("in %1 out %2 load %3 Hz %4 batt %5 charge %6 temp %7 | ok %8 util %9 low %10 fault %11 "
                          "test %12 | %13/%14/%15")
        .arg(s.InVolt)
        .arg(s.OutVolt)
        .arg(s.LoadPct)
        .arg(s.Frequency)
        .arg(s.BattVolt)
        .arg(s.BattCharge)
        .arg(s.Temperature)
        .arg(f.CommOk)
        .arg(f.UtilityOk)
        .arg(f.BattLow)
        .arg(f.UpsFault)
        .arg(f.SelfTest)
        .arg(s.Manufacturer, s.ModelName, s.Revision);
}

// The unit goes through: on line, a lost middle of a reply, utility failure,
// battery low, the turn-off. `received` gives what reached the unit so far.
Played play(Unit& unit, const std::function<QByteArray()>& received)
{
    Played run;
    QStringList events;
    QObject listening;
    QObject::connect(&News(), &ProtectNews::eventHappened, &listening,
                     [&](const EventHappened& e) { events << e.text; });
    Ups().flags.UtilityOk = kTrue;  // as start-up leaves it
    auto cycle = [&] {
        PollCycle();
        DetectEvents();
    };
    for (int i = 0; i < 20 && Ups().status.ModelName.isEmpty(); ++i)
        cycle();
    events.clear();  // "VESPERA" asks for its identity in other words over USB
    auto phase = [&](int n) {
        for (int i = 0; i < n; ++i) {
            cycle();
            run.cycles << snapshot() + QStringLiteral(" | misses %1").arg(Ups().cycle.MissCount);
        }
    };
    phase(3);
    unit.loseMiddle = unit.line();
    phase(2);
    unit.utilityOk = false;
    phase(3);
    unit.batteryLow = true;
    phase(3);
    const QByteArray before = received();
    QueueCommand(CommandFor(UpsAction::TurnOff, QString::fromLatin1(unit.key), false, QStringLiteral("1")),
                 CommandKind::TurnOff);
    for (int i = 0; i < 10 && TurnOffWaiting(); ++i)
        cycle();
    run.turnOff = received().mid(before.size());
    run.events = events;
    return run;
}

Played overSerial(const char* key)
{
    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    ups::test::SetModelKey(QString::fromLatin1(key));
    ups::test::SetPort(Port::Com(1));
    Unit unit{key};
    int j = 0;
    port->responder = [&](const QByteArray& w) {
        QByteArray q = w;
        if (q.endsWith('\r'))
            q.chop(1);
        return unit.answer(q, q == "J" ? j++ : 0);
    };
    return play(unit, [&] {
        QByteArray all;
        for (const QByteArray& w : port->writes)
            all += w;
        return all;
    });
}

Played overUsb(const char* key)
{
    test::TempProgramFolder pf;
    test::FakeHidScope fake;
    fake.bus->addUps();
    ups::test::SetModelKey(QString::fromLatin1(key));
    ups::test::SetPort(Port::Usb());
    Unit unit{key};
    int j = 0;
    fake.bus->respond = [&](const QByteArray& w) {
        QByteArray q = w.mid(1, 2);
        while (q.endsWith('\0') || q.endsWith('\r'))
            q.chop(1);
        const QByteArray a = unit.answer(q, q == "J" ? j++ : 0);
        if (a.isEmpty())
            return std::vector<QByteArray>{test::EchoReport(w, 9)};
        if (unit.line())
            return test::SplitReports(a);
        // The echo of the query and the frame's seven bytes.
        return std::vector<QByteArray>{QByteArray(1, '\0') + q.left(1) + a.left(7)};
    };
    return play(unit, [&] {
        QByteArray all;
        for (const QByteArray& w : fake.bus->written)
            all += w.mid(1, 2);
        while (all.endsWith('\0'))
            all.chop(1);
        return all;
    });
}

}  // namespace

TEST(UsbFamilies, EachFamilyReadsAndIsTurnedOffAsOverSerial)
{
    struct Case {
        const char* key;
        const char* serialTurnOff;  // what reaches the unit on each cable
        const char* usbTurnOff;
    } cases[] = {
        {"VESPERA", "S\r", "S\r"},
        // Serial texts of this key go without a carriage return; USB
        // requests end with one for every key but "SMART UPS".
        {"Smart-UPS", "S", "S\r"},
        {"BACKUP", "S01R9999\r", "S01R9999\r"},
        {"ON LINE", "S01\rS01\r", "S01\rS01\r"},
        {"SOMETHING ELSE", "S\r", "S\r"},
    };
    for (const Case& c : cases) {
        const Played serial = overSerial(c.key);
        const Played usb = overUsb(c.key);
        EXPECT_EQ(usb.cycles, serial.cycles) << c.key;
        EXPECT_EQ(usb.events, serial.events) << c.key;
        EXPECT_EQ(serial.turnOff, QByteArray(c.serialTurnOff)) << c.key;
        EXPECT_EQ(usb.turnOff, QByteArray(c.usbTurnOff)) << c.key;
        // The run saw what it was meant to: readings, the failure and the
        // battery running low, and for text replies the lost report missed.
        ASSERT_EQ(serial.cycles.size(), 11) << c.key;
        EXPECT_TRUE(serial.cycles[0].contains("ok -1 util -1")) << serial.cycles[0].toStdString();
        EXPECT_TRUE(serial.cycles[10].contains("util 0 low -1")) << serial.cycles[10].toStdString();
        EXPECT_GE(serial.events.size(), 2) << c.key;
        if (!FamilyOf(QString::fromLatin1(c.key)).binaryFrame()) {
            EXPECT_TRUE(serial.cycles[4].endsWith("misses 1")) << c.key << serial.cycles[4].toStdString();
        }
    }
}
