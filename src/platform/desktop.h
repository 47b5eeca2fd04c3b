// What the window-free logic asks of the desktop: message boxes, the tray
// icon, the panel window, dialogs and sounds. The application installs the
// widget implementation; headless runs and tests use the do-nothing one.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ups {

class ShellUi {
public:
    virtual ~ShellUi() = default;
    // Nobody sits at a screen (the service): what would be a box goes to the
    // journal, and a refusal to start is a failure the service manager sees.
    virtual bool unattended() const { return false; }
    // A box with one OK button, modal to the windows. It returns at once: the
    // monitor (its polling, the tray) goes on while the box is open.
    virtual void messageBox(const QString& title, const QString& text, bool warningIcon)
    {
        (void)title, (void)text, (void)warningIcon;
    }
    // Returns once every such box is closed: for a program about to end.
    virtual void waitForMessageBoxes() { }
    virtual void trayAdd(int image) { (void)image; }
    virtual void trayModify(int image) { (void)image; }
    virtual void trayRemove() { }
    // The desktop has a tray to hold the icon (asked before a copy starts).
    virtual bool trayAvailable() const { return true; }
    // Started without a tray: the panel is the program's window in the task
    // bar, shown at start.
    virtual bool noTray() const { return false; }
    virtual void showPanelWindow() { }
    virtual void hidePanelWindow() { }
    virtual void unloadPanel() { }
    // Closes every secondary window that is open.
    virtual void unloadDialogs() { }
    virtual void playCue(int cue) { (void)cue; }
    // The closed-files record, shown modally.
    virtual void showClosedFiles() { }
    virtual void hideHostWindow() { }
    // Re-captions the panel in the current language (after a language change).
    virtual void applyPanelCaptions() { }
    // A balloon from the tray icon, for desktops without a notification service.
    virtual void trayMessage(const QString& summary, const QString& body, bool critical)
    {
        (void)summary, (void)body, (void)critical;
    }
    // The confirmation of "Shutdown Server Now", as the panel's menu asks it.
    virtual void confirmShutdown() { }
    // Exit asked for while the shutdown sequence runs: a question that does
    // not wait; its yes calls `confirmed`.
    virtual void askExitDuringShutdown(const std::function<void()>& confirmed) { (void)confirmed; }
    // General Setting's "Send test notification".
    virtual void sendTestNotification() { }
    // The manual at `page`, usable while `from` (a modal dialog) is open.
    virtual void showHelp(QWidget* from, const QString& page) { (void)from, (void)page; }
};

ShellUi& Ui();
void SetUi(ShellUi* ui);  // nullptr restores the do-nothing one

}  // namespace ups
