// The outage history of a year of full month files: 12 × 44,640 readings
// rows (one a minute) and 12 × 300 events, 50 utility failures a month, read
// and summarised as the event viewer's Summary tab does (target: 0.3 s).
#include "platform/clock.h"
#include "platform/progdir.h"
#include "protect/closedfiles.h"
#include "protect/events.h"
#include "records/outages.h"
#include "records/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace ups;

namespace {

// Fills one copied month file with a row of fixed readings for each minute, then 300 events, all
// inside one transaction.
void fillMonth(const QDate& first)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(MonthFilePath(first)).constData(), &db);
    // One explicit transaction means SQLite commits once, not once for every insert.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* data = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DataRecord VALUES (?,?,?,?,?,?,?,?)", -1, &data, nullptr);
    const QDateTime start(first, QTime(0, 0));
    // The count is always 31 days' worth of minutes, 44,640. For shorter months the last rows
    // carry dates in the following month.
    for (int m = 0; m < 31 * 24 * 60; ++m) {
        const QDateTime t = start.addSecs(60LL * m);
        const QByteArray d = t.date().toString("yyyy-MM-dd").toUtf8();
        const QByteArray tm = t.time().toString("HH:mm:ss").toUtf8();
        sqlite3_bind_text(data, 1, d.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(data, 2, tm.constData(), -1, SQLITE_TRANSIENT);
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_double(data, 3 + i, 220.0 + i);
        sqlite3_step(data);
        sqlite3_reset(data);
    }
    sqlite3_finalize(data);
    sqlite3_stmt* ev = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO EventRecord VALUES (?,?,?,?)", -1, &ev, nullptr);
    // 50 failures (each failure, low battery half the time, its end) and
    // other events up to 300.
    for (int k = 0; k < 300; ++k) {
        // Events are 8,640 s (2.4 h) apart, so the 300 of them span 30 days from the first of the
        // month.
        const QDateTime t = start.addSecs(8640LL * k);
        // Kind 0 comes up for every sixth k, which gives 50 utility failures. Kinds 3 to 5
        // alternate between event::Trim and the value after it.
        const int kind = k % 6;
        const QString text = kind == 0   ? EventTextIn(event::UtilityFailure, k % 12 == 0)
                             : kind == 1 ? EventTextIn(k % 4 == 1 ? event::LowBattery : event::Boost, false)
                             : kind == 2 ? EventTextIn(k % 3 == 0 ? event::MonitorExit : event::UtilityNormal, false)
                                         : EventTextIn(event::Trim + kind % 2, false);
        const QByteArray d = t.date().toString("yyyy-MM-dd").toUtf8();
        const QByteArray tm = t.time().toString("HH:mm:ss").toUtf8();
        const QByteArray tx = text.toUtf8();
        sqlite3_bind_text(ev, 1, d.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ev, 2, tm.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ev, 3, tx.constData(), -1, SQLITE_TRANSIENT);
        // The fourth column holds the month number.
        sqlite3_bind_int(ev, 4, first.month());
        sqlite3_step(ev);
        sqlite3_reset(ev);
    }
    sqlite3_finalize(ev);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_OutageHistoryOfAYear(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/outage-bench-XXXXXX"));
    QDir().mkpath(dir.filePath("data"));
    // MonthFilePath resolves under this program folder, so every month file lands in the temporary
    // directory.
    SetProgramFolder(dir.path());
    for (int m = 1; m <= 12; ++m) {
        const QDate first(2025, m, 1);
        // Each month starts as a copy of the shipped ups.mdb, so the DataRecord and EventRecord
        // tables exist before fillMonth inserts into them.
        QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), MonthFilePath(first));
        fillMonth(first);
    }
    const QDateTime now(QDate(2026, 1, 1), QTime(8, 0));
    int failures = 0;
    for (auto _ : state) {
        const OutageHistory h = ReadOutageHistory(ClassifyOutageHistoryEvent, now, now.addDays(-1));
        failures = h.all.failures;
        benchmark::DoNotOptimize(h);
    }
    // Twelve months of 50 failures each should come to 600. Any other count marks the run as an
    // error.
    if (failures != 12 * 50)
        state.SkipWithError("wrong count of failures");
    state.counters["failures"] = failures;
    // The program folder is cleared before the temporary directory is removed.
    SetProgramFolder(QString());
}
BENCHMARK(BM_OutageHistoryOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
