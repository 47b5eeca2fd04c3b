// Seeded random loop over every decoder, the rotation's decode step and the
// whole cycle fed with random bytes. Build with -fsanitize=address,undefined
// and raise UPS_FUZZ_ITERATIONS for a long run.
#include "support/fakeserial.h"
#include "support/settingsaid.h"
#include "link/cycle.h"
#include "link/decoders.h"
#include "link/settings.h"
#include "link/smartups.h"
#include "link/status.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <random>

using namespace ups;

namespace {

long iterations()
{
    bool ok = false;
    const long n = qEnvironmentVariable("UPS_FUZZ_ITERATIONS").toLong(&ok);
    return ok && n > 0 ? n : 20000;
}

QByteArray randomBytes(std::mt19937& rng, int maxLen)
{
    QByteArray b(static_cast<qsizetype>(rng() % (maxLen + 1)), Qt::Uninitialized);
    const int mode = rng() % 3;
    for (char& c : b) {
        if (mode == 0)
            c = static_cast<char>(rng() & 0xff);
        else  // mostly the characters real replies are made of
            c = "(0123456789. #,\r!$SMQ-"[rng() % 23];
    }
    return b;
}

}  // namespace

TEST(LinkFuzz, DecodersAndCycleSurviveAnyInput)
{
    const QStringList keys{"VESPERA", "Smart-UPS", "BACKUP2", "BACKUP", "ON LINE", "SMART UPS", "junk"};
    std::mt19937 rng(20240601);
    test::TempProgramFolder pf;
    test::FakeSerial* port = test::InstallFakeSerial();
    const long n = iterations();
    for (long i = 0; i < n; ++i) {
        const QByteArray bytes = randomBytes(rng, 64);
        const QString text = QString::fromLatin1(bytes);
        for (size_t k = 0; k < Ups().io.RxBytes.size(); ++k)
            Ups().io.RxBytes[k] = static_cast<uint8_t>(rng());
        switch (rng() % 10) {
        case 0: DecodeVesperaFrame(); break;
        case 1: DecodeSmartFrame(); break;
        case 2: DecodeBackup2Frame(); break;
        case 3: DecodeStatusLine(text); break;
        case 4: DecodeIdentity26(text); break;
        case 5: DecodeBackupIdentity(text); break;
        case 6: DecodeMdIdentity(text); break;
        case 7:
            Ups().io.SmartStep = static_cast<int32_t>(rng() % 40) - 2;
            ups::test::SetModelKey("SMART UPS");
            ups::test::SetPort(Port::Com(1));
            DecodeSmartReply(text);
            break;
        case 8: {
            // A good status line with one character changed: whatever the
            // family takes, no flag comes from anything but "0" or "1".
            QString line = "(228.0 227.0 230.1 023 50.1 2.27 35.0 00001000\r";
            const auto at = static_cast<qsizetype>(rng() % static_cast<unsigned>(line.size()));
            line[at] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes.isEmpty() ? rng() : bytes[0])));
            if (AcceptStatusLine(line)) {
                DecodeStatusLine(line);
                ASSERT_EQ(Ups().flags.UtilityOk, vb(line[38] == '0')) << line.toStdString();
                ASSERT_EQ(Ups().flags.UpsFault, vb(line[41] == '1')) << line.toStdString();
            }
            break;
        }
        default:
            ups::test::SetModelKey(keys[static_cast<qsizetype>(rng() % keys.size())]);
            ups::test::SetPort(Port::Com(1));
            port->vanished = rng() % 50 == 0;
            port->input = bytes;
            if (rng() % 10 == 0)
                Ups().io.PendingCommand = QString::fromLatin1(randomBytes(rng, 12));
            PollCycle();
            ASSERT_LE(Ups().cycle.PollCount, 1000);
            ASSERT_LE(Ups().cycle.CycleCount, 1000);
            break;
        }
        // The shared state stays within its documented ranges.
        ASSERT_TRUE(Ups().status.LinkState == 0 || Ups().status.LinkState == 12);
        ASSERT_TRUE(Ups().flags.CommOk == kTrue || Ups().flags.CommOk == kFalse);
        ASSERT_TRUE(std::isfinite(Ups().status.InVolt) && std::isfinite(Ups().status.BattCharge));
    }
}
