// Turning replies into samples of readings, flags and identity texts, by the
// columns of each family's dialect.
#pragma once

#include <QString>

namespace ups {

// Nearest whole number, halves to the even neighbour.
double RoundHalfEven(double v);
// A field "reads as a number": optional blanks, sign, digits, decimal point
// and exponent, finite as a float. Empty text does not.
bool ReadsAsNumber(const QString& text, double* value = nullptr);

// Each decoder below reads its reply and commits what it read.

// Binary frames in RxBytes (bytes 0..6; byte 7 is the carriage return).
void DecodeVesperaFrame(const QString& unused = QString());
void DecodeSmartFrame(const QString& unused = QString());  // "Smart-UPS"
void DecodeBackup2Frame(const QString& unused = QString());

// The "(" status line of the text-status family (reply to "Q1").
void DecodeStatusLine(const QString& line);
// Whether a reply is a whole status line: its length, "(", the blanks
// between the fields, every numeric field a number (or dashes for a reading
// the unit lacks) and every status bit "0" or "1". Anything else is line
// noise or a broken reply, and counts as no reply.
bool AcceptStatusLine(const QString& reply);

// Identity replies.
void DecodeIdentity26(const QString& reply);      // "I": exactly 26 characters
void DecodeBackupIdentity(const QString& reply);  // "I" of "BACKUP": "#"-led fields
void DecodeMdIdentity(const QString& reply);      // "MD": up to the second comma

}  // namespace ups
