#include "shell/upsmon.h"

#include "config/firststart.h"
#include "config/loadconfig.h"
#include "lang/strings.h"
#include "link/cycle.h"
#include "link/linkstate.h"
#include "link/status.h"
#include "link/upsstate.h"
#include "mail/mailer.h"
#include "net/client.h"
#include "net/fleet.h"
#include "net/server.h"
#include "panel/panelmodel.h"
#include "platform/desktop.h"
#include "platform/ini.h"
#include "platform/progdir.h"
#include "platform/serialport.h"
#include "platform/singleinstance.h"
#include "platform/trouble.h"
#include "protect/closedfiles.h"
#include "protect/countdown.h"
#include "protect/email.h"
#include "protect/events.h"
#include "protect/monitorhost.h"
#include "protect/news.h"
#include "protect/runtime.h"
#include "protect/shutdown.h"
#include "records/records.h"
#include "schedule/scheduler.h"
#include "shell/hooks.h"
#include "shell/mailreport.h"
#include "usb/hidusb.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace ups {

namespace {
UpsMon* host = nullptr;
}

UpsMon* Host() { return host; }

UpsMon::UpsMon()
{
    host = this;
    InstallShellHooks();
    Timer1.setInterval(500);
    Timer2.setInterval(100);
    Timer3.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, [this] { onTimer2(); });
    connect(&Timer3, &QTimer::timeout, this, [] { OneSecondTick(); });
}

UpsMon::~UpsMon()
{
    if (host == this)
        host = nullptr;
}

bool UpsMon::Init_Load()
{
    if (!AcquireInstanceLock(ProgramFolder())) {
        // Where there is no tray icon to double-click, or a script asks, the
        // running copy brings up its panel and this start ends quietly.
        if ((showAsked_ || !Ui().trayAvailable()) && AskRunningCopyToShow(ProgramFolder())) {
            handedOver_ = true;
            return false;
        }
        if (Ui().unattended())
            trouble::Say(QStringLiteral("another copy of the monitor already runs with the program folder %1; "
                                        "this one is not started")
                             .arg(ProgramFolder()));
        else
            Ui().messageBox(QStringLiteral("ZorEzadezu：Prompt"),
                            QStringLiteral("USB UPS have been run！\r\n\r\n"
                                           "Please double_click the icon at system status to display the control "
                                           "panel."),
                            true);
        return false;
    }
    started_ = true;
    firstStart_ = WriteFirstConfig(QLocale::system().name());
    door_ = std::make_unique<InstanceDoor>(ProgramFolder(), [] {
        if (PanelVisible())
            Ui().showPanelWindow();  // raised from behind other windows
        else
            ShowPanel();
    });
    TrayIcon(1, TrayAction::Add);
    SetAboutOpen(false);
    LoadConfig();
    // A file changed by hand, or by another copy's dialogs, takes effect
    // without a restart; the port is opened again only when it changed.
    settings_ = std::make_unique<SettingsLoader>(PowerIniPath());
    connect(settings_.get(), &SettingsLoader::changed, this, [](const Settings& s) {
        if (s == CurrentSettings())
            return;  // a dialog's save, already taken
        const bool newLanguage = s.language != CurrentSettings().language;
        UseSettings(s, false);
        if (newLanguage)
            Ui().applyPanelCaptions();
    });
    connect(settings_.get(), &SettingsLoader::fileChanged, this, [] { ReloadRuntimeSettings(); });
    settings_->reload();
    net::StartRemote();
    connect(&net::ClientNews(), &net::NetNews::commandRefused, this, [](const QString& title, const QString& text) {
        if (!Ui().unattended())  // the journal has it already
            Ui().messageBox(title, text, true);
    });
    LogCatalogueEvent(event::MonitorRunning);
    BeginMonitoring();
    LoadSchedule();
    CheckPowerOffRoute();
    net::StartServer();
    net::StartFleet();
    Ui().hideHostWindow();
    HidePanel();
    // Without a tray the panel is all a person has of the monitor. The start
    // cue has just played; this showing has none of its own.
    if (showAsked_ || Ui().noTray()) {
        SetPanelVisible(true);
        Ui().showPanelWindow();
    }
    // That first pass sees the start state (utility on) as a change; its
    // "power restored" mail is no event. Real requests go to the mailer.
    TakeEmailRequests();
    connect(&News(), &ProtectNews::wantsMail, this, [](int number) { mail::Request(number); });
    connect(&News(), &ProtectNews::shutdownRunning, this, [](bool running) {
        mail::SetStopFrom(running ? QDeadlineTimer(0) : QDeadlineTimer(QDeadlineTimer::Forever));
    });
    connect(&mail::News(), &mail::MailNews::report, this, &TellMailReport);
    if (firstStart_) {  // the panel's list only, after the start's own entries: it is no power event
        // Short enough for the list's row.
        QString where = QDir::toNativeSeparators(PowerIniPath());
        const QString home = QDir::homePath();
        if (where.startsWith(home + QLatin1Char('/')))
            where = QLatin1Char('~') + where.mid(home.size());
        NoteEventForPanel(
            CaptionFor(CaptionWindow::Panel, QStringLiteral("FirstStartWritten"), InChinese()).arg(where));
    }
    PlayCue(4);
    Timer1.start();
    Timer2.start();
    Timer3.start();

    if (ShowClosedFilesAtStart())
        Ui().showClosedFiles();
    return true;
}

void UpsMon::ExitMonitor()
{
    if (BeginExit())
        FinishExit();
}

bool UpsMon::BeginExit()
{
    if (unloaded_ || !started_)
        return false;  // the host's own unload comes back here; one exit entry is enough
    unloaded_ = true;
    LogCatalogueEvent(event::MonitorExit);
    net::StopRemote();   // a secondary's sequence has run: the primary may go on
    ReportHeldEvents();  // what the log could not take goes to the journal
    if (ShutdownRunning())
        mail::Abandon();  // the sequence keeps its own time bounds
    TrayIcon(1, TrayAction::Remove);
    UnloadDialogs();
    Ui().unloadPanel();
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    return true;
}

void UpsMon::FinishExit()
{
    Serial().close();
    net::StopFleet();
    net::StopServer();
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void UpsMon::ResumeMonitoring()
{
    if (!unloaded_)
        return;
    unloaded_ = false;
    trayIconIndex_ = 0;
    TrayIcon(StateIcon(), TrayAction::Add);
    // The panel comes back hidden, its timer keeping the readings current.
    Ui().hidePanelWindow();
    SetPanelVisible(false);
    Timer1.start();
    Timer3.start();
}

void UpsMon::onTimer2()
{
    Timer2.stop();
    if (showRequested_)
        ShowMe();
    showRequested_ = false;
}

void TrayIcon(int image, TrayAction action)
{
    if (action == TrayAction::Change && Host() && image == Host()->trayIconIndex_)
        return;
    switch (action) {
    case TrayAction::Add: Ui().trayAdd(image); break;
    case TrayAction::Change:
        Ui().trayModify(image);
        if (Host())
            Host()->trayIconIndex_ = static_cast<int16_t>(image);
        break;
    case TrayAction::Remove: Ui().trayRemove(); break;
    }
}

// After a failed power-off the tray must not look like a monitor that has
// things in hand: the fault picture until the power is back.
int StateIcon() { return PowerOffFailureText().isEmpty() ? StateIconOf(PublishedUps().flags) : 3; }

void PersonExit()
{
    if (!ShutdownRunning()) {
        if (Host())
            Host()->ExitMonitor();
        return;
    }
    // Stopping now would leave the UPS turn-off unsent and the computer up.
    Ui().askExitDuringShutdown([] {
        if (!ShutdownRunning()) {
            if (Host() && !Host()->exiting())
                Host()->ExitMonitor();
            return;
        }
        trouble::Say(QStringLiteral("exit asked for during the shutdown sequence: it ends the monitor once its "
                                    "steps have run"));
        ExitAfterShutdown();
    });
}

void ShowPanel()
{
    UpsMon* h = Host();
    if (!h || h->showRequested_)
        return;
    h->showRequested_ = true;
    h->Timer2.start(100);
}

void HidePanel() { HideMe(); }

void ShowMe()
{
    if (AboutOpen() || PanelVisible())
        return;
    SetPanelVisible(true);
    Ui().showPanelWindow();
    PlayCue(3);
}

void HideMe()
{
    DetectEvents();
    SetPanelVisible(false);
    UnloadDialogs();
    Ui().hidePanelWindow();
}

void UnloadDialogs()
{
    Ui().unloadDialogs();
    UnloadHidUsb();
    SetAboutOpen(false);
}

void PlayCue(int cue) { Ui().playCue(cue); }

}  // namespace ups
