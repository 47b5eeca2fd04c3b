// The task engine: picks today's next task from the [Schedule] list of
// Power.INI and carries it out when its time has passed.
//
// A TaskEntry has fixed positions (from 1): action A..E, the minutes digit
// of action E (else a blank), frequency A once / B daily / C weekly /
// D monthly, a blank, the time hh:mm:ss, a blank, the start date y-M-d.
#pragma once

#include "platform/current.h"

#include <QDate>
#include <QString>
#include <memory>

namespace ups {

struct UpsSnapshot;

// Finds today's next task from Power.INI: the earliest later than now.
void LoadSchedule();
// A next task is chosen and waits for its time.
bool TaskDue();
// The date has moved on since the last scan: the new day's tasks are to be
// found. Cheap enough for every poll cycle.
bool NewScheduleDay();
// Runs the due task and looks for the next one; on a new day, scans it. A
// task runs once per day it comes up on; tasks due in the same second run
// one per call, in key order. True when the task that ran is a shutdown:
// protection runs it (ScheduleShutdown). A self-test command is chosen by
// the UPS as `ups` last showed it.
bool RunDueTask(const UpsSnapshot& ups);

// Time of the chosen task, "23:59:59 " while none is chosen.
QString NextTaskTime();
// The chosen TaskEntry; keeps its last value when a scan finds none.
QString NextTask();
// The TaskEntry that ran last in this run of the program.
QString LastTask();

// The one date form shared by the engine and the editor ("2007-5-18").
QString TaskDateText(const QDate& d);
QDate ParseTaskDate(const QString& text);

// The engine's state: the task chosen and the last that ran. A new one has
// chosen none until LoadSchedule.
class ScheduleState : public Current<ScheduleState> {
public:
    ScheduleState();
    ~ScheduleState();
    struct Engine;
    Engine& engine() { return *engine_; }

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace ups
