#include "link/families.h"

#include "link/decoders.h"

#include <array>

namespace ups {
namespace {

void noDecode(const QString&) {}

// clang-format off
constexpr std::array<FamilyInfo, 6> kFamilies{{
    //  family              key          poll  ident  usb   A    B     M    C    D     idS   idU
    {Family::Vespera,    "VESPERA",   "Y",  "I",  "J",  600, 500,  600, 600, 600,  1500, 1000, DecodeVesperaFrame},
    {Family::SmartFrame, "Smart-UPS", "Y",  "I",  "I",  600, 600,  600, 600, 600,  1500, 1500, DecodeSmartFrame},
    {Family::Backup2,    "BACKUP2",   "V",  "I",  "I",  500, 3000, 500, 500, 3000, 1500, 1500, DecodeBackup2Frame},
    {Family::Backup,     "BACKUP",    "Q1", "I",  "I",  500, 3000, 500, 500, 3000, 0,    0,    DecodeStatusLine},
    {Family::OnLine,     "ON LINE",   "Q1", "MD", "MD", 500, 3000, 500, 500, 3000, 0,    0,    DecodeStatusLine},
    // One query per cycle from a rotation that keeps its own pacing and
    // decoding (smartups.cpp): nothing in this row is read for it.
    {Family::SmartQuery, "SMART UPS", "",   "",   "",   0,   0,    0,   0,   0,    0,    0,    noDecode},
}};
// clang-format on

}  // namespace

const FamilyInfo& FamilyOf(const QString& modelKey)
{
    for (const FamilyInfo& f : kFamilies)
        if (modelKey == QLatin1String(f.key))
            return f;
    return kFamilies[4];
}

int BaudFor(const QString& modelKey) { return FamilyOf(modelKey).family == Family::Backup2 ? 1200 : 2400; }

}  // namespace ups
