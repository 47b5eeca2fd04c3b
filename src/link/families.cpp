#include "link/families.h"

#include "link/battery.h"
#include "link/decoders.h"
#include "link/network.h"
#include "link/smartups.h"
#include "link/status.h"

#include <algorithm>
#include <array>

namespace ups {
namespace {

// A frame carries no checksum, each data byte may take any value, and the
// status bits this program does not read carry indications of their own: the
// closing carriage return is all that tells a frame from noise.
bool acceptFrame(const QString&) { return RxBytes[7] == 13; }
bool acceptNothing(const QString&) { return false; }
void noDecode(const QString&) { }

bool is(const QString& sent, const char* query) { return sent == QLatin1String(query); }

// Identity replies are looked at only when the last send asked for them.
void vesperaIdentity(const QString& sent, const QString& reply, bool serial)
{
    if (is(sent, "J"))
        DecodeIdentJ();
    else if (is(sent, "I") && serial)
        DecodeIdentity26(reply);
}
void smartFrameIdentity(const QString&, const QString&, bool) { SetSmartFrameIdentity(); }
void backup2Identity(const QString& sent, const QString& reply, bool)
{
    if (is(sent, "I"))
        DecodeIdentity26(reply);
}
void backupIdentity(const QString& sent, const QString& reply, bool)
{
    if (is(sent, "I") && !reply.isEmpty())
        DecodeBackupIdentity(reply);
}
void onLineIdentity(const QString& sent, const QString& reply, bool)
{
    if (is(sent, "MD") && !reply.isEmpty())
        DecodeMdIdentity(reply);
}
void noIdentity(const QString&, const QString&, bool) { }

constexpr OwnProtocol kSmartQueries{SmartReadAndDecode, SmartSend, SmartEventRoundDue};

constexpr ChargeFromVolts kReported{0, 0, 0, 0};
// 12 V battery: 10.5 V empty, 13.8 V full.
constexpr ChargeFromVolts kBackupVolts{11, 10.5, 3.3, 6};
// Per cell: 1.67 V empty (a single-precision constant), 0.58 V more full.
constexpr ChargeFromVolts kCellVolts{1.67f, 1.67f, 0.58, 1};

// clang-format off
constexpr std::array<FamilyInfo, 6> kFamilies{{
    {Family::Vespera, "VESPERA", 2400, "Y", "I", "J",
     {600, 500, 600, 600, 600, 1500, 1000},
     true, false, false, true, false, kReported,
     acceptFrame, DecodeVesperaFrame, vesperaIdentity, nullptr},
    {Family::SmartFrame, "Smart-UPS", 2400, "Y", "I", "I",
     {600, 600, 600, 600, 600, 1500, 1500},
     true, false, true, true, true, kReported,
     acceptFrame, DecodeSmartFrame, smartFrameIdentity, nullptr},
    {Family::Backup2, "BACKUP2", 1200, "V", "I", "I",
     {500, 3000, 500, 500, 3000, 1500, 1500},
     true, true, false, true, true, kReported,
     acceptFrame, DecodeBackup2Frame, backup2Identity, nullptr},
    {Family::Backup, "BACKUP", 2400, "Q1", "I", "I",
     {500, 3000, 500, 500, 3000, 0, 0},
     false, false, false, true, true, kBackupVolts,
     AcceptStatusLine, DecodeStatusLine, backupIdentity, nullptr},
    {Family::OnLine, "ON LINE", 2400, "Q1", "MD", "MD",
     {500, 3000, 500, 500, 3000, 0, 0},
     false, false, false, true, true, kCellVolts,
     AcceptStatusLine, DecodeStatusLine, onLineIdentity, nullptr},
    // A rotation of one-character queries that paces and decodes itself
    // (smartups.cpp).
    {Family::SmartQuery, "SMART UPS", 2400, "", "", "",
     {},
     false, false, true, false, true, kReported,
     acceptNothing, noDecode, noIdentity, &kSmartQueries},
}};
// clang-format on
constexpr std::size_t kDefaultFamily = 4;  // "ON LINE"

}  // namespace

const FamilyInfo* FindFamily(const QString& modelKey)
{
    // A UPS on the network is read as its server tells it, whatever the key.
    if (OnNetwork() && NetworkFamily())
        return NetworkFamily();
    for (const FamilyInfo& f : kFamilies)
        if (modelKey == QLatin1String(f.key))
            return &f;
    return nullptr;
}

const FamilyInfo& FamilyOf(const QString& modelKey)
{
    const FamilyInfo* f = FindFamily(modelKey);
    return f ? *f : kFamilies[kDefaultFamily];
}

int BaudFor(const QString& modelKey) { return FamilyOf(modelKey).baud; }

double BatteryChargeShown(const UpsStatusRec& s)
{
    const FamilyInfo* fam = FindFamily(s.ModelKey);
    if (fam && fam->charge.span != 0) {
        const ChargeFromVolts& c = fam->charge;
        // Single precision; the arithmetic is not.
        const double bv = BatteryVoltsAs(s.BattVolt, c.cells, s.ModelKey);
        return bv > c.above ? std::min(100.0, (bv - c.empty) * 100 / c.span) : 0.0;
    }
    return std::clamp(static_cast<double>(s.BattCharge), 0.0, 100.0);
}

bool ChargeFromVoltage(const QString& modelKey)
{
    const FamilyInfo* fam = FindFamily(modelKey);
    return fam && fam->charge.span != 0;
}

}  // namespace ups
