/*
 * Reads and removes the CLOSEAPP.INI record and classifies log texts for the outage chart. The
 * [Main] section names one section per App0, App1, ... key. ReadClosedFiles collects those names
 * up to the first value starting with NULL, then reads all of those sections in one pass for Title
 * and File0. ClassifyOutageHistoryEvent matches a log line against event and notice texts in both
 * languages. ClassifyOutageEvent folds its answer into start, end or nothing.
 */
#include "protect/closedfiles.h"

#include "config/loadconfig.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/trouble.h"
#include "protect/events.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ups {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kNull = QStringLiteral("NULL");

QString appKey(int i) { return QStringLiteral("App%1").arg(i); }

}  // namespace

QString ClosedFilesPath() { return AppPath(QStringLiteral("\\CLOSEAPP.INI")); }

std::vector<ClosedApp> ReadClosedFiles(const QString& path)
{
    std::vector<ClosedApp> apps;
    if (!QFileInfo(path).isFile())
        return apps;
    const ini::Section main = ini::ReadSection(path, kMain);
    QStringList sections;
    for (int i = 0; i < kMaxClosedApps; ++i) {
        // A missing key reads as the "NULL" default, so a gap in the numbering ends the list; at
        // most kMaxClosedApps keys are looked at.
        const QString section = main.value(appKey(i), kNull);
        if (section.startsWith(kNull))
            break;
        sections << section;
    }
    // One more reading of the file for all the applications' sections.
    for (const ini::Section& app : ini::ReadSections(path, sections))
        apps.push_back({app.value(QStringLiteral("Title"), QString()), app.value(QStringLiteral("File0"), QString())});
    return apps;
}

bool ShowClosedFilesAtStart()
{
    const QString app0 = ini::Read(ClosedFilesPath(), kMain, appKey(0), kNull);
    return !app0.startsWith(kNull) && CurrentSettings().displayClosedFiles;
}

bool DeleteClosedFiles()
{
    const QString path = ClosedFilesPath();
    // A record that is not there counts as deleted.
    if (!QFileInfo::exists(path))
        return true;
    QFile f(path);
    if (f.remove())
        return true;
    // The window says nothing; the journal should.
    trouble::Say(QStringLiteral("closed-files record: cannot delete %1: %2")
                     .arg(QDir::toNativeSeparators(path), f.errorString()));
    return false;
}

OutageEvent ClassifyOutageHistoryEvent(const QString& eventText)
{
    struct Mark {
        event::Code code;
        OutageEvent mark;
    };
    static constexpr Mark kMarks[] = {
        {event::UtilityFailure, OutageEvent::Failure},      {event::UtilityNormal, OutageEvent::Restored},
        {event::LowBattery, OutageEvent::LowBattery},       {event::MonitorExit, OutageEvent::MonitorExit},
        {event::MonitorRunning, OutageEvent::MonitorStart},
    };
    // Built on the first call and reused, so the catalogue is read only once; both languages are
    // in it, so the language current later does not matter.
    static const auto texts = [] {
        // Both languages' texts, read once through the catalogue.
        std::vector<std::pair<QString, OutageEvent>> out;
        for (bool chinese : {false, true})
            for (const Mark& m : kMarks)
                out.emplace_back(EventTextIn(m.code, chinese), m.mark);
        return out;
    }();
    for (const auto& [text, mark] : texts)
        if (eventText == text)
            return mark;
    for (bool chinese : {false, true}) {
        if (eventText == NoticeTextIn(Notice::MonitoringResumed, chinese))
            return OutageEvent::MonitorResumed;
        // A text with its reason: the part before the reason.
        const QString withheld = NoticeTextIn(Notice::TurnOffWithheld, chinese);
        // The fixed text before the %1 placeholder is the prefix matched, so a template "X: %1"
        // matches any line beginning "X: "; without %1, left(-1) keeps the whole text.
        if (eventText.startsWith(withheld.left(withheld.indexOf(QLatin1String("%1")))))
            return OutageEvent::PowerOffFailed;
    }
    return OutageEvent::None;
}

OutageMark ClassifyOutageEvent(const QString& eventText)
{
    // Low battery, a power-off failure and resumed monitoring neither start nor end an interval.
    switch (ClassifyOutageHistoryEvent(eventText)) {
    case OutageEvent::Failure: return OutageMark::Start;
    case OutageEvent::Restored:
    case OutageEvent::MonitorExit:
    case OutageEvent::MonitorStart: return OutageMark::End;
    case OutageEvent::LowBattery:
    case OutageEvent::PowerOffFailed:
    case OutageEvent::MonitorResumed:
    case OutageEvent::None: break;
    }
    return OutageMark::None;
}

}  // namespace ups
