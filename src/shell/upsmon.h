// The hidden host window: owns the three timers that drive the monitor, runs
// start-up and the orderly exit.
#pragma once

#include <QObject>
#include <QTimer>

#include "config/settingsloader.h"
#include "platform/singleinstance.h"
#include "shell/pollcycle.h"

#include <memory>

namespace ups {

enum class TrayAction { Add = 1, Change = 2, Remove = 3 };

class UpsMon : public QObject {
public:
    UpsMon();
    ~UpsMon() override;

    // Start-up. False when another copy runs: the caller ends the process
    // at once, without any exit step (unattended, as a failure, unless it
    // handed over to that copy).
    bool Init_Load();
    // Asked to show the panel (--show): at start, or by the copy that runs.
    void showAtStart() { showAsked_ = true; }
    // Another copy runs and shows its panel for this start.
    bool handedOver() const { return handedOver_; }
    void ExitMonitor();
    // ExitMonitor in two halves around a power-off request that may fail:
    // the exit entry, the tray icon gone, every window closed and the timers
    // stopped; then the rest, or monitoring as before.
    bool BeginExit();
    void FinishExit();
    void ResumeMonitoring();

    // Past the single-instance check: an exit from now on is an orderly one.
    bool started() const { return started_; }
    // The orderly exit has begun and monitoring has not resumed.
    bool exiting() const { return unloaded_; }
    // This start wrote Power.INI, there being none.
    bool firstStart() const { return firstStart_; }

    QTimer Timer1;  // polling cycle
    QTimer Timer2;  // deferred show of the panel
    QTimer Timer3;  // one-second work
    PollDriver& poll() { return poll_; }
    // A show of the panel waits for Timer2.
    bool showRequested() const { return showRequested_; }
    // The picture the tray shows now (0 before its first change).
    int16_t trayIconIndex() const { return trayIconIndex_; }

private:
    friend void TrayIcon(int image, TrayAction action);
    friend void ShowPanel();
    PollDriver poll_{Timer1};
    void onTimer2();
    bool unloaded_ = false;
    bool started_ = false;
    bool firstStart_ = false;
    bool showAsked_ = false;
    bool handedOver_ = false;
    bool showRequested_ = false;
    int16_t trayIconIndex_ = 0;
    std::unique_ptr<InstanceDoor> door_;
    std::unique_ptr<SettingsLoader> settings_;
};

// The one host window, or nullptr before it exists.
UpsMon* Host();

// Tray icon `image` (see StateIcon): added, its picture changed, or removed.
void TrayIcon(int image, TrayAction action);
// Icon of the current state: 4 no communication, 3 fault, 1 utility, 2 battery.
int StateIcon();
// Exit Monitor from the tray or the panel: at once, or while the shutdown
// sequence runs, after a question, as the sequence's last step.
void PersonExit();
void ShowPanel();
void HidePanel();
void ShowMe();
void HideMe();
void UnloadDialogs();
void PlayCue(int cue);

}  // namespace ups
