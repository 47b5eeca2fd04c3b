// The record the application-closing helper leaves after a shutdown: which
// applications it closed and the files it saved their work as.
#pragma once

#include "records/chartdata.h"
#include "records/outages.h"

#include <QString>
#include <vector>

namespace ups {

struct ClosedApp {
    QString title;  // [section] Title
    QString file;   // [section] File0
};

// At most App0 to App500 are read.
constexpr int kMaxClosedApps = 501;

// CLOSEAPP.INI where the helper leaves it (the program folder stands in for
// the system's folder).
QString ClosedFilesPath();

// The applications in key order, up to the first "App" value that begins
// with "NULL" (a missing key reads so). A missing Title or File0 is empty,
// so both lists stay aligned.
std::vector<ClosedApp> ReadClosedFiles(const QString& path = ClosedFilesPath());

// A record exists and "Display Closed Files" asks to see it at start-up.
bool ShowClosedFilesAtStart();

// Deletes the record; true when it is gone afterwards.
bool DeleteClosedFiles();

// The utility-failure intervals for the data viewer's chart: a failure
// starts one; power back, or the monitor ending or starting again ends it.
// Texts of either language count, as the log keeps the one current when
// the event was logged.
OutageMark ClassifyOutageEvent(const QString& eventText);
// The same texts, finer: which end, and a low battery on the way.
OutageEvent ClassifyOutageHistoryEvent(const QString& eventText);

}  // namespace ups
