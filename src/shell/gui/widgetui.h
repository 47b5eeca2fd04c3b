// The desktop side of the shell: tray icon, message boxes, panel window.
#pragma once

#include "panel/gui/upsdata.h"
#include "platform/desktop.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

namespace ups {

class WidgetUi : public ShellUi {
public:
    WidgetUi();
    ~WidgetUi() override;

    bool unattended() const override;
    void messageBox(const QString& title, const QString& text, bool warningIcon) override;
    void waitForMessageBoxes() override;
    void trayAdd(int image) override;
    void trayModify(int image) override;
    void trayRemove() override;
    void showPanelWindow() override;
    void hidePanelWindow() override;
    void unloadPanel() override;
    void unloadDialogs() override;
    void showClosedFiles() override;
    void playCue(int cue) override;
    void applyPanelCaptions() override;
    void trayMessage(const QString& summary, const QString& body, bool critical) override;
    void confirmShutdown() override;
    void askExitDuringShutdown(const std::function<void()>& confirmed) override;
    void sendTestNotification() override;
    void showHelp(QWidget* from, const QString& page) override;

    UpsData* panel();
    // The tray picture of an image number 1..4 (drawn, 16 by 16).
    static QIcon trayPicture(int image);
    bool hasTray() const { return tray_ != nullptr; }
    // The tray icon's tip from the panel's state line and the readings. With
    // no tray it is only made when asked for (or for a tray that comes).
    void updateTrayTip();
    QString trayTip() const { return tray_ ? tip_ : tipNow(); }
    bool trayAvailable() const override;
    // No tray on this desktop: hiding the panel minimises it instead.
    bool noTray() const override { return noTray_; }

    // Looking for a tray that may still come (every 2 s for 3 minutes).
    bool waitingForTray() const { return trayWait_ && trayWait_->isActive(); }
    static constexpr int kTrayPollMs = 2000;
    static constexpr int kTrayPolls = 90;

private:
    QPointer<QWidget> exitAsk_;
    void makeTray(int image);
    QString tipNow() const;
    void waitForTray(int image);
    class Sound;
    std::unique_ptr<Sound> sound_;
    bool noTray_ = false;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QTimer> trayWait_;
    QPointer<UpsData> panel_;
    QString tip_;
};

// Headless runs (the offscreen platform) cannot answer a modal box.
bool Headless();

}  // namespace ups
