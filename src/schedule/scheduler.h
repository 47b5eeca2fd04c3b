// The task engine: picks today's next task from the [Schedule] list of
// Power.INI and carries it out when its time has passed.
//
// A TaskEntry has fixed positions (from 1): action A..E, the minutes digit
// of action E (else a blank), frequency A once / B daily / C weekly /
// D monthly, a blank, the time hh:mm:ss, a blank, the start date y-M-d.
#pragma once

#include <QDate>
#include <QString>

namespace ups {

// Finds the next scheduled task from Power.INI.
void LoadSchedule();
// Makes `entry` the next task if it comes later today than now and earlier
// than the current choice.
void ConsiderTask(const QString& entry);
// A next task is chosen and waits for its time.
bool TaskDue();
// Runs the due task and looks for the next one.
void RunDueTask();

// Time of the chosen task, "23:59:59 " while none is chosen.
QString NextTaskTime();
// The chosen TaskEntry; keeps its last value when a scan finds none.
QString NextTask();
// The TaskEntry that ran last in this run of the program.
QString LastTask();

// The one date form shared by the engine and the editor ("2007-5-18").
QString TaskDateText(const QDate& d);
QDate ParseTaskDate(const QString& text);

// Back to the start state (tests).
void ResetSchedule();

}  // namespace ups
