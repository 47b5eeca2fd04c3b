// The parts of a model family's dialect that are data: where each value sits
// in a reply and how it scales, which status bits mean what, how the identity
// reply is laid out, and the command strings with the arguments they take.
// The rows themselves are in the family table (families.cpp); the readers
// are decoders.cpp and commands.cpp.
#pragma once

#include "link/sample.h"

#include <array>
#include <span>
#include <string_view>

namespace ups {

enum class Format {
    Byte,    // a frame byte times num / den: rounded half to even, or cut
    Number,  // text that reads as a number; otherwise the value is kept
    Text,    // text as it stands
};

// One value of a reply.
struct Column {
    Field into;
    int at;     // from 0: the frame byte, or the first character
    int width;  // characters; 1 for a byte
    Format format;
    int num;
    int den;
    bool whole;         // integer division, else rounded half to even
    int zeroAtOrBelow;  // a raw byte this low reads as 0; -1: none
    float zeroBelow;    // a result below this reads as 0
};
constexpr Column ByteColumn(Field into, int at, int num = 1, int den = 1, bool whole = false, int zeroAtOrBelow = -1,
                            float zeroBelow = 0)
{
    return {into, at, 1, Format::Byte, num, den, whole, zeroAtOrBelow, zeroBelow};
}
constexpr Column NumberColumn(Field into, int at, int width)
{
    return {into, at, width, Format::Number, 1, 1, false, -1, 0};
}
constexpr Column TextColumn(Field into, int at, int width)
{
    return {into, at, width, Format::Text, 1, 1, false, -1, 0};
}

// A status flag: set when (the byte or character at `at`, masked) equals
// `value`, or with !equal when it does not.
struct StatusBit {
    Flag flag;
    int at;
    int mask;
    int value;
    bool equal;
};

// Charge from the battery byte: 0 below `from`, else (raw - from + 1) * 100
// / div, at most 100. div 0: the family reports the charge itself.
struct ChargeRule {
    int from;
    int div;
};

// Seven bytes and a carriage return.
struct FrameDialect {
    std::span<const Column> columns;
    std::span<const StatusBit> bits;  // UtilityOk false means on battery
    float outputOnAbove;              // the output voltage above which the output is on
    float outVoltWhenOn;              // shown in place of the reading while on; 0: the reading
    int batteryByte;                  // the byte the charge rules read
    ChargeRule chargeOnUtility;
    ChargeRule chargeOnBattery;
};

// A fixed-column status line. The picture gives its form, one character per
// column: "(" and blanks stand for themselves, N is part of a numeric column,
// B a status bit that must be "0" or "1". Up to `tail` more characters (the
// carriage return) may follow.
struct LineDialect {
    std::string_view picture;
    int tail;
    std::span<const Column> columns;  // every N of the picture is in one
    std::span<const StatusBit> bits;
    float outputOnAbove;
};

enum class IdentityForm {
    Columns,     // the columns, when the length and the leading character fit
    CommaWords,  // ModelName: up to the second comma, each comma a blank
    Collected,   // seven characters a frame over five replies; then the columns from `skip`
    Fixed,       // the texts of `fixed`, whatever came
};
struct IdentityRule {
    const char* sent;  // the query it answers; nullptr: every reply
    bool serialOnly;
    IdentityForm form;
    int length;  // exact length; 0: any that is not empty
    char lead;   // the first character; 0: any
    int skip;    // Collected: header characters before the columns
    std::array<Column, 3> columns;
    std::array<const char*, 3> fixed;  // Manufacturer, ModelName, Revision
};

enum class UpsAction {
    SelfTest,           // Diagnostics: self test
    Calibration,        // Diagnostics: run-time calibration (or cancel)
    SimulatePowerFail,  // Diagnostics: simulate power failure
    Beeper,             // Diagnostics: beeper on/off
    TurnOff,            // shutdown sequence: UPS output off after the delay
    TaskC,              // scheduled self-test until battery low
    TaskD,              // scheduled self-test for 10 seconds
    TaskE,              // scheduled self-test for a number of minutes
    CancelTest,         // network clients: stop a running test
    CancelTurnOff,      // withdraws a turn-off whose delay still runs
};

// What a command's argument may be.
enum class ArgKind {
    None,
    Delay,  // minutes: tenths ".2" to ".9" below one, else two digits "01" up to `high`
    Digit,  // one digit from `low` to `high`
};
struct ArgRange {
    const char* name;  // as the user knows it
    ArgKind kind;
    int low;  // Delay: tenths of a minute
    int high;
    bool clamp;  // out of range: brought to the nearest and said; else refused
};
constexpr ArgRange kNoArg{"", ArgKind::None, 0, 0, false};
// The turn-off delay a Q1-style UPS reads: .2 to .9, or 1 to 10 minutes.
constexpr ArgRange kTurnOffDelay{"TurnOff Delay", ArgKind::Delay, 2, 10, true};

struct CommandFormat {
    UpsAction action;
    const char* text;  // "%1" stands for the argument
    // In its place while a self-test runs: "" for none; nullptr: `text`.
    const char* whileSelfTest;
    ArgRange arg;
    // The name network UPS clients know it by; nullptr: not offered to them.
    const char* netName;
};

struct Dialect {
    const FrameDialect* frame;  // one of the two reply forms, or neither
    const LineDialect* line;
    std::span<const IdentityRule> identity;
    std::span<const CommandFormat> commands;
};

}  // namespace ups
