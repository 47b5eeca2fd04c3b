// The monitor panel's logic that needs no window: the state line, the event
// list, the readings as the panel shows them and their minimum and maximum.
// The panel widget only copies these texts into its controls.
#pragma once

#include "link/heldsnapshot.h"
#include "link/status.h"
#include "platform/current.h"

#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace ups {

constexpr int kReadings = 6;  // input V, output V, load %, battery %, Hz, C
using ReadingTexts = std::array<QString, kReadings>;

// The panel's state for one run: its window's marks, and the UPS as it was
// last given to the panel.
class PanelState final : public Current<PanelState> {
public:
    PanelState() = default;
    ~PanelState() = default;
    PanelState(const PanelState&) = delete;
    PanelState& operator=(const PanelState&) = delete;

    bool visible = false;
    bool aboutOpen = false;
    HeldSnapshot ups;  // the last one given
};

// From now on the panel, the diagram and the tray tip show each snapshot
// `ups` publishes; its last one at once.
void PanelFollows(UpsState& ups);
// The snapshot they show.
const UpsSnapshot& PanelUps();

// The panel window's state: shown, or kept away while the About box is open.
bool PanelVisible();
void SetPanelVisible(bool shown);
bool AboutOpen();
void SetAboutOpen(bool open);

// A reading in the shortest general form: up to seven significant digits,
// no trailing zeros, the system's decimal separator ("220", "49.9", "0").
QString ValueText(float v);
// Battery charge text: derived from the battery voltage for "BACKUP" and
// "ON LINE", else the reported charge.
QString BatteryText(const UpsStatusRec& s);
// The six readings of the status record as the panel writes them.
ReadingTexts CurrentReadingTexts(const UpsStatusRec& s = PanelUps().status);
// A reading's text read back as a number, as the panel compares them.
double ReadingNumber(const QString& text);

// Current, maximum and minimum per reading. Minimum and maximum follow the
// current value until four refreshes in a row have been non-zero.
struct ReadingTable {
    ReadingTable();
    void update(const ReadingTexts& texts);

    std::array<int32_t, kReadings> SampleCount{};
    ReadingTexts Now, Max, Min;
};

// The state line for this tick. `caption` is what the line shows now; the
// result is what it must show (the same text when nothing changes). Takes
// and empties StateLineText when it is used.
QString StateLine(const QString& caption);

// The calibration menu item follows the self-test flag.
QString CalibrationCaption();

// Dates and times in the system's formats.
QString SystemDateText(const QDate& d);
QString SystemTimeText(const QTime& t);

// The two-row list of the latest events, the newest below.
struct EventRows {
    // Moves LastEventText() into the list; true when the rows changed.
    bool take(const QDateTime& now);
    // The same at the clock's time, read only when there is an event: the
    // panel asks every tick and almost always has none.
    bool take();
    QString row0, row1;
};

// The panel's 100 ms tick: true on every eleventh tick (the slow refresh).
struct PanelTicker {
    bool tick()
    {
        if (++TickCount > 10) {
            TickCount = 0;
            return true;
        }
        return false;
    }
    int32_t TickCount = 0;
};

// The tray icon's tip, in the current language: the state line as the
// panel shows it, then, while the UPS answers, utility voltage, battery
// charge and load. Lasting warnings (`warnings`) follow, one a line.
QString TrayTipText(const QString& stateLine, const QStringList& warnings = {});
// The Data view's line of the battery runtime estimate.
QString RuntimeLine();
// "Last outage: ..." from the newest two month files; empty when none.
QString LastOutageTipLine();

// major.minor.revision of a version such as "3.1.0.2" (the build number,
// the third of four parts, is left out): "3.1.2"; "1.0.0" stays "1.0.0".
QString ShortVersion(const QString& version);

// The footer: "KORVEN " and major.minor.revision of a version such as
// "3.1.0.2" (the build number, the third of four parts, is left out),
// after the WarningTexts() there are.
QString FooterText(const QString& version);

// The warning for the footer and the tray tooltip while the logs cannot be
// written, in the current language; empty while they can.
QString LogWarningText();
// The same while the network server cannot listen on an address it should,
// naming the addresses.
QString ListenWarningText();
// Power.INI values not used, by key.
QString SettingWarningText();
// Every such warning there is now, in the current language.
QStringList WarningTexts();

}  // namespace ups
