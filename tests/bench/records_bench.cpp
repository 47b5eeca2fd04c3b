// Append latency of the two logs (each append is a durable commit) and the
// time to turn a full month of readings into the data viewer's lines.
#include "link/status.h"
#include "platform/clock.h"
#include "platform/progdir.h"
#include "records/records.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace ups;

namespace {

// A program folder on the same disk as the build (not a RAM disk), so the
// commits pay for real syncs.
struct BenchFolder {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/records-bench-XXXXXX")};
    RecordsState records;  // the logs start afresh, and are let go before their folder
    BenchFolder()
    {
        QDir().mkpath(dir.filePath("data"));
        QFile::copy(QStringLiteral(UPS_APP_DIR "/data/ups.mdb"), dir.filePath("data/ups.mdb"));
        SetProgramFolder(dir.path());
    }
    ~BenchFolder()
    {
        SetProgramFolder(QString());
        clock::useSystem();
    }
};

void BM_LogEvent(benchmark::State& state)
{
    BenchFolder folder;
    for (auto _ : state) {
        if (!LogEvent(QStringLiteral("Attention! Utility Power Failure!")))
            state.SkipWithError("LogEvent failed");
    }
}
BENCHMARK(BM_LogEvent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogData(benchmark::State& state)
{
    BenchFolder folder;
    const Readings readings{223.9f, 221.6f, 50.0f, 37.0f, 13.7f, 32.3f};
    for (auto _ : state) {
        if (!LogData(readings))
            state.SkipWithError("LogData failed");
    }
}
BENCHMARK(BM_LogData)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row a minute for a 31-day month: 44,640 rows.
void BM_LoadMonthOfDataLines(benchmark::State& state)
{
    BenchFolder folder;
    const QDate first(2007, 5, 1);
    clock::setFixed(QDateTime(first, QTime(0, 0)));
    if (!LogEvent(QStringLiteral("create the month file"))) {
        state.SkipWithError("no month file");
        return;
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(MonthFilePath(first)).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DataRecord VALUES (?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    for (int m = 0; m < 31 * 24 * 60; ++m) {
        const QDateTime t = QDateTime(first, QTime(0, 0)).addSecs(60LL * m);
        const QByteArray d = t.date().toString("yyyy-MM-dd").toUtf8();
        const QByteArray tm = t.time().toString("HH:mm:ss").toUtf8();
        sqlite3_bind_text(ins, 1, d.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, tm.constData(), -1, SQLITE_TRANSIENT);
        const float v[6] = {220.0f + (m % 97) * 0.1f,    221.6f, 49.9f + (m % 3) * 0.1f,
                            static_cast<float>(m % 100), 13.7f,  32.3f};
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_double(ins, 3 + i, static_cast<double>(v[i]));
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    for (auto _ : state) {
        QStringList lines;
        if (!LoadDataLines(lines) || lines.size() != 31 * 24 * 60)
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * 31 * 24 * 60);
}
BENCHMARK(BM_LoadMonthOfDataLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
