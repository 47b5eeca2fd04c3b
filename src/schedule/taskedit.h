// What the schedule editor reads, writes and shows, without any window:
// the rows of the task list, the rules of its boxes and the stored list.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

namespace ups {

// The words for an entry's action and frequency codes (positions 1 to 3),
// in the task window's captions of the current language, e.g.
// " <<UPS Self Test 5 Mins>> Daily".
QString chgText(const QString& code);

// Weekday number as DayName takes it (1 Sunday .. 7 Saturday).
int DayNumber(const QDate& d);

// A stored entry's row: time, date, day name and chgText. An entry that
// cannot be read that way (edited by hand) shows as it stands.
QString LoadedTaskRow(const QString& entry);
// The row of an entry the task window has just made.
QString AddedTaskRow(const QString& entry);

// The date box: a date as TaskDateText writes it; anything else is `today`.
QString DateBoxRule(const QString& text, const QDate& today);
// "<<" and ">>": the box's date moved by `days`, or today when it holds none.
QString StepDateBox(const QString& text, int days, const QDate& today);

// The time box: 6 to 8 characters reading as h:m:s; anything else is `now`.
QString TimeBoxRule(const QString& text, const QTime& now);
// The box's time as an entry stores it, always hh:mm:ss.
QString TaskTimeText(const QString& box);

// The minutes box: a whole number 1 to 99; text that is no number is 1.
QString MinutesBoxRule(const QString& text);

// action 'A'..'E', minutes for 'E' (kept to one digit 1..9), frequency
// 'A'..'D', the time box and the date box.
QString MakeTaskEntry(QChar action, int minutes, QChar frequency, const QString& time, const QString& date);

// Task0, Task1, ... as stored, up to the first missing key, uncut.
QStringList ReadTaskList();
// Stores `entries` as Task0.. without gaps and removes the keys past them
// that ReadTaskList read (`stored` of them) and the one right after, in one
// replacement of the file. Keys whose value stays keep their lines. False
// when the file cannot be written.
bool SaveTaskList(const QStringList& entries, qsizetype stored);

}  // namespace ups
