// A full month of readings at the shortest record interval (one row a
// minute: 44,640 rows for 31 days), with a utility failure, written straight
// into a month file, for the viewers' screenshots and benchmark.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <cmath>
#include <sqlite3.h>

namespace ups::test {

// The readings' story, for the events that go with it.
struct MonthStory {
    QDateTime failFrom, failTo;  // the utility failure
    QDateTime gapFrom, gapTo;    // the monitor was not running
};
inline MonthStory StoryOf(const QDate& month)
{
    return {QDateTime(month.addDays(8), QTime(14, 20)), QDateTime(month.addDays(8), QTime(15, 5)),
            QDateTime(month.addDays(19), QTime(2, 0)), QDateTime(month.addDays(19), QTime(6, 0))};
}

// Readings rows only; the caller logs the events of StoryOf(month).
inline bool FillMonthOfReadings(const QString& file, const QDate& month)
{
    const MonthStory s = StoryOf(month);
    const QDateTime &failFrom = s.failFrom, &failTo = s.failTo, &gapFrom = s.gapFrom, &gapTo = s.gapTo;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO DataRecord VALUES (?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
    const int minutes = month.daysInMonth() * 24 * 60;
    float battery = 13.7f;
    for (int m = 0; m < minutes; ++m) {
        const QDateTime t = QDateTime(month, QTime(0, 0)).addSecs(60LL * m);
        if (t >= gapFrom && t < gapTo)
            continue;
        const double day = (t.time().msecsSinceStartOfDay() / 86400000.0) * 2 * M_PI;
        const bool failed = t >= failFrom && t < failTo;
        const float in = failed ? 0.0f : static_cast<float>(226 + 5 * std::sin(day) + ((m * 7919) % 23) / 10.0);
        const float load = static_cast<float>(35 + 8 * std::sin(day - 1.2) + (m % 5));
        battery = failed ? battery - 0.035f : std::min(13.7f, battery + 0.01f);
        const float temp = static_cast<float>(30 + 2 * std::sin(day - 0.5) + (failed ? 3 : 0));
        const QByteArray d = t.date().toString("yyyy-MM-dd").toUtf8();
        const QByteArray tm = t.time().toString("HH:mm:ss").toUtf8();
        sqlite3_bind_text(ins, 1, d.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, tm.constData(), -1, SQLITE_TRANSIENT);
        const float v[6] = {in, 220.0f, failed ? 50.0f : 49.9f + (m % 3) * 0.1f, load, battery, temp};
        for (int i = 0; i < 6; ++i)
            sqlite3_bind_double(ins, 3 + i, static_cast<double>(v[i]));
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace ups::test
