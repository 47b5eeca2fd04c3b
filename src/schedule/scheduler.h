#pragma once

namespace ups {

// Finds the next scheduled task from Power.INI.
void LoadSchedule();
// The next task's time has come.
bool TaskDue();
// Runs the due task and looks for the next one.
void RunDueTask();

}  // namespace ups
