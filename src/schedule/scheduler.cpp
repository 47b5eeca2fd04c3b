#include "schedule/scheduler.h"

namespace ups {

void LoadSchedule() {}
bool TaskDue() { return false; }
void RunDueTask() {}

}  // namespace ups
