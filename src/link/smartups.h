// The one-character query protocol of "SMART UPS": a rotation of queries,
// one per cycle, each reply decoded by the step that asked for it.
#pragma once

#include <QString>

namespace ups {

// The rotation's first query, whose answer says such a unit is there, and
// the query of its model name.
inline constexpr const char* kSmartSync = "Y";
inline constexpr const char* kSmartModelQuery = "\x01";
bool SmartSyncAnswered(const QString& reply);

// The query of the current step (empty from step 12 on); advances SmartStep.
QString PollSmartUps();

// The reply to "Q": a two-character status code.
void ApplySmartStatus(const QString& code);

// Decodes `reply` under the current SmartStep; a rejected reply sends the
// rotation back to "Y".
void DecodeSmartReply(const QString& reply);

// Reading half of the cycle: reads, decodes and settles the next step.
// Returns the timer interval it chose.
int SmartReadAndDecode();

// Counts the cycle for the event round, which runs on every ninth, or on
// each while the unit is silent after start-up.
bool SmartEventRoundDue();

// Sending half: the identity steps, then the next query (or the queued
// command). `interval` becomes 1000 ms for an identity step.
void SmartSend(int& interval);

}  // namespace ups
