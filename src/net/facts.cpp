/*
 * Gathers the UPS snapshot the fleet endpoints read, and keeps the monitor's own counts.
 * CurrentFacts reads the shared link and variable state afresh on each call. Tally is fed from two
 * sides: event() for each logged event, and pollDone() after each poll cycle. Between those calls
 * it adds up battery time from the poll that first sees utility failure to the poll that sees
 * utility back or the link lost.
 */
#include "net/facts.h"

#include "link/status.h"
#include "net/netstate.h"
#include "net/server.h"
#include "platform/clock.h"

namespace ups::net {

const QStringList& KnownStatusWords()
{
    static const QStringList words{QStringLiteral("FSD"), QStringLiteral("OL"),   QStringLiteral("OB"),
                                   QStringLiteral("LB"),  QStringLiteral("TRIM"), QStringLiteral("BOOST"),
                                   QStringLiteral("CAL"), QStringLiteral("OFF"),  QStringLiteral("ALARM")};
    return words;
}

QString UpsFacts::value(const QString& name) const
{
    for (const Variable& v : vars)
        if (v.name == name)
            return v.value;
    return {};
}

UpsFacts CurrentFacts()
{
    UpsFacts f;
    f.linkUp = !DataStale();
    if (!f.linkUp)
        return f;
    f.vars = UpsVariables(ForcedShutdownSet());
    f.status = f.value(QStringLiteral("ups.status")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return f;
}

Tally::Tally()
{
    // Every keyword the catalogue yields for codes 0 through event::Blank is seeded, so its
    // counter reads 0 before it first happens; codes without a keyword are skipped.
    for (int code = 0; code <= event::Blank; ++code) {
        const QString k = EventOf(code, {}).keyword;
        if (!k.isEmpty())
            events_[k] = 0;
    }
}

void Tally::event(const EventHappened& e)
{
    if (e.keyword.isEmpty())
        return;
    ++events_[e.keyword];
    last_ = e;
}

void Tally::pollDone()
{
    const qint64 now = clock::monotonicMs();
    const bool linkUp = !DataStale();
    if (linkUp)
        lastPoll_ = clock::now();
    // Counted while the UPS says so; a lost link stops the count.
    const bool onBattery = linkUp && ServedUps().flags.UtilityOk == kFalse;
    if (onBattery && !onBatterySince_) {
        onBatterySince_ = now;
    } else if (!onBattery && onBatterySince_) {
        // Example: on battery first seen at 1000 ms and utility back at 4500 ms adds 3500 ms;
        // onBatterySeconds also counts a span still running.
        batteryMs_ += now - *onBatterySince_;
        onBatterySince_.reset();
    }
}

double Tally::onBatterySeconds() const
{
    const qint64 ms = batteryMs_ + (onBatterySince_ ? clock::monotonicMs() - *onBatterySince_ : 0);
    return static_cast<double>(ms) / 1000.0;
}

}  // namespace ups::net
