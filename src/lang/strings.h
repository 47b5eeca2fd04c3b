// Captions of every window in English and Chinese, and the weekday names.
// Each window is designed with its English captions and, when it loads,
// writes over them what its caption procedure returns.
#pragma once

#include <QList>
#include <QString>
#include <span>

namespace ups {

// One control's caption: the control's name (the window's objectName for it,
// e.g. "Label1", "DataLb(6)", "mnuHide") and the text to show.
struct Caption {
    QString control;
    QString text;
    bool operator==(const Caption&) const = default;
};
using Captions = QList<Caption>;

// A row of a window's caption table.
struct CaptionRow {
    const char* control;
    const char* english;
    const char* chinese;
};

enum class CaptionWindow {
    Panel,        // upsData
    Confirm,      // Dialog
    About,        // frmAbout
    General,      // SetGeneral
    ShutPara,     // SetShutPara
    ShutSeq,      // SetShutSeq
    Broadcast,    // SetBroad
    ClosedFiles,  // RecClose
    Schedule,     // SetShedule
    Task,         // SetTask
    Calendar,     // ViewDate
    DataRecord,   // RecData
    EventRecord,  // RecEvent
    TrayTip,      // the tray icon's tip: no window, but texts in both languages
    Help,         // the help window
    WebPage,      // the monitor's page in a browser: texts the panel has no control for
    Reasons,      // reasons given in English below: no window
};

// The whole table of a window. The English column is also the design
// caption of every window except the panel, whose design differs a little.
std::span<const CaptionRow> CaptionTable(CaptionWindow w);
// Window titles never change with the language.
QString WindowTitle(CaptionWindow w);
// Looks one control up in a table; empty when the table has no such row.
QString CaptionFor(CaptionWindow w, const QString& control, bool chinese);
// A reason from the lower layers in the language asked for: in Chinese
// through the Reasons rows, what no row matches as it is.
QString ReasonText(const QString& reason, bool chinese);

// The caption procedures: what each window writes over its design captions
// in the current language. The panel, the confirmation and the About box
// write both languages; the others write Chinese only and return nothing in
// English, leaving their English design captions.
Captions SetPanelCaptions();
Captions SetConfirmCaptions();
Captions SetAboutCaptions();
Captions SetGeneralCaptions();
Captions SetShutParaCaptions();
Captions SetShutSeqCaptions();
Captions SetBroadcastCaptions();
Captions SetClosedFilesCaptions();
Captions SetScheduleCaptions();
Captions SetTaskCaptions();
Captions SetCalendarCaptions();
Captions SetDataRecordCaptions();
Captions SetEventRecordCaptions();
Captions SetHelpCaptions();

// Weekday name, 1 Sunday .. 7 Saturday; "NULL" outside that range, empty
// for a language code other than "C" and "E".
QString DayName(int weekday);

// The maker's details shown on the panel and in the About box.
extern const char* const kMakerWeb;

}  // namespace ups
