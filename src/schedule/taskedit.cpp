/*
 * Converts between the fixed-position task entries of Power.INI's [Schedule] section and the
 * editor's text. It builds display rows, repairs the date, time and minutes box text, builds the
 * entry for a finished task, and reads and writes the whole list. ReadTaskList returns Task0
 * upward until the first key that is missing or starts with NULL. SaveTaskList writes the list
 * back from Task0 and removes the keys beyond it. Dates go through TaskDateText and ParseTaskDate,
 * so the editor and the engine share one form.
 */
#include "schedule/taskedit.h"

#include "config/loadconfig.h"
#include "lang/strings.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "schedule/scheduler.h"

#include <QRegularExpression>
#include <cmath>

namespace ups {
namespace {

// Keys Task0 to Task1000 are read, the same bound the engine's scan uses.
constexpr int kMaxTaskKey = 1000;
constexpr qsizetype kDatePos = 13;  // position 14 to the end

QString taskCaption(const char* control)
{
    return CaptionFor(CaptionWindow::Task, QLatin1String(control), InChinese());
}

QString scheduleIni() { return AppPath(QStringLiteral("\\Power.INI")); }
QString taskKey(qsizetype n) { return QStringLiteral("Task%1").arg(n); }

// The time and date of a well-formed entry, else invalid.
QDate entryDate(const QString& entry)
{
    // Checks the blanks at positions 4 and 13 and the time between them before the date after them
    // is parsed.
    if (entry.size() <= kDatePos || entry.at(3) != QLatin1Char(' ') || entry.at(12) != QLatin1Char(' ') ||
        !QTime::fromString(entry.mid(4, 8), QStringLiteral("hh:mm:ss")).isValid())
        return {};
    return ParseTaskDate(entry.mid(kDatePos));
}

}  // namespace

// `code` is the entry's first three characters: action, minutes digit, frequency. "E5B" gives "
// <<", the Option5 caption, " 5 ", the Label2 caption, ">> ", then the Option7 caption. A letter
// outside A to E, or A to D for frequency, adds nothing.
QString chgText(const QString& code)
{
    static const char* const kActions[] = {"Option1", "Option2", "Option3", "Option4"};
    static const char* const kFrequencies[] = {"Option6", "Option7", "Option8", "Option9"};
    QString out;
    const QChar action = code.size() > 0 ? code.at(0) : QChar();
    if (action >= QLatin1Char('A') && action <= QLatin1Char('D'))
        out += QStringLiteral(" <<") + taskCaption(kActions[action.unicode() - 'A']) + QStringLiteral(">> ");
    else if (action == QLatin1Char('E'))
        out += QStringLiteral(" <<") + taskCaption("Option5") + QLatin1Char(' ') + code.mid(1, 1) + QLatin1Char(' ') +
               taskCaption("Label2") + QStringLiteral(">> ");
    const QChar freq = code.size() > 2 ? code.at(2) : QChar();
    if (freq >= QLatin1Char('A') && freq <= QLatin1Char('D'))
        out += taskCaption(kFrequencies[freq.unicode() - 'A']);
    return out;
}

// Turns Monday 1 to Sunday 7 into Sunday 1 to Saturday 7: Sunday gives 7 % 7 + 1 = 1, and Monday
// gives 1 % 7 + 1 = 2.
int DayNumber(const QDate& d) { return d.dayOfWeek() % 7 + 1; }

// A malformed entry is shown as it stands; otherwise the row is the time and date, the day name,
// and the action and frequency text.
QString LoadedTaskRow(const QString& entry)
{
    const QDate d = entryDate(entry);
    if (!d.isValid())
        return entry;
    return entry.mid(4) + QLatin1Char(' ') + DayName(DayNumber(d)) + QLatin1Char(' ') + chgText(entry.left(3));
}

QString AddedTaskRow(const QString& entry)
{
    const QDate d = entryDate(entry);
    if (!d.isValid())
        return entry;
    return entry.mid(4) + QLatin1Char(' ') + DayName(DayNumber(d)) + chgText(entry.left(3));
}

QString DateBoxRule(const QString& text, const QDate& today)
{
    return ParseTaskDate(text).isValid() ? text : TaskDateText(today);
}

// An unreadable date goes to today itself, not today plus or minus `days`; month and year ends
// roll over through addDays.
QString StepDateBox(const QString& text, int days, const QDate& today)
{
    const QDate d = ParseTaskDate(text);
    return TaskDateText(d.isValid() ? d.addDays(days) : today);
}

namespace {

QTime boxTime(const QString& text)
{
    // Allows one or two digits per field; out-of-range values such as 25:00:00 make an invalid
    // QTime.
    static const QRegularExpression hms(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = hms.match(text);
    if (!m.hasMatch())
        return {};
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

}  // namespace

QString TimeBoxRule(const QString& text, const QTime& now)
{
    // The length limit rejects "7:5:3" (five characters) even though boxTime reads it; "7:05:3"
    // passes.
    if (text.size() < 6 || text.size() > 8 || !boxTime(text).isValid())
        return now.toString(QStringLiteral("hh:mm:ss"));
    return text;
}

QString TaskTimeText(const QString& box)
{
    const QTime t = boxTime(box);
    // Pads each field to two digits, so "7:05:3" becomes "07:05:03"; text that is not a time gives
    // an empty string.
    return t.isValid() ? t.toString(QStringLiteral("hh:mm:ss")) : QString();
}

QString MinutesBoxRule(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    if (!number.match(text).hasMatch())
        return QStringLiteral("1");
    // Halves go to the even neighbour (the default rounding mode).
    const double v = std::nearbyint(text.trimmed().toDouble());
    // Below 1 the self-test would have no length; the entry holds one digit.
    if (v < 1)
        return QStringLiteral("1");
    if (v >= 9)
        return QStringLiteral("9");
    return QString::number(static_cast<int>(v));
}

QString MakeTaskEntry(QChar action, int minutes, QChar frequency, const QString& time, const QString& date)
{
    // Actions other than E get a blank as the second character. Action B, frequency B and time
    // "6:0:0" give "B B 06:00:00 " and then the date, which starts at index 13 as entryDate
    // expects.
    const QString code = action == QLatin1Char('E') ? QStringLiteral("E%1").arg(std::clamp(minutes, 1, 9))
                                                    : QString(action) + QLatin1Char(' ');
    return code + frequency + QLatin1Char(' ') + TaskTimeText(time) + QLatin1Char(' ') + date;
}

QStringList ReadTaskList()
{
    const ini::Section s = ini::ReadSection(scheduleIni(), QStringLiteral("Schedule"));
    QStringList out;
    for (int n = 0; n <= kMaxTaskKey; ++n) {
        const QString entry = s.whole(taskKey(n), QStringLiteral("NULL"));
        // A missing key reads as the default "NULL", so the list ends at the first gap.
        if (entry.left(4) == QLatin1String("NULL"))
            break;
        out << entry;
    }
    return out;
}

// With 5 keys read and 3 entries, Task0 to Task2 are written and Task3 and Task4 removed; with 2
// read and 3 entries, only Task3 is removed.
bool SaveTaskList(const QStringList& entries, qsizetype stored)
{
    QList<ini::KeyChange> changes;
    // Entries are renumbered from Task0 in list order, whatever keys they were read from.
    for (qsizetype n = 0; n < entries.size(); ++n)
        changes.append({taskKey(n), entries[n]});
    // Keys past a gap (edited by hand) are never read: the key after the
    // list is removed so that none of them joins it.
    for (qsizetype n = entries.size(); n < std::max(stored, entries.size() + 1); ++n)
        changes.append({taskKey(n), std::nullopt});
    // Returns whatever ini::Update reports; on false, the schedule window keeps its edits.
    return ini::Update(scheduleIni(), QStringLiteral("Schedule"), changes);
}

}  // namespace ups
