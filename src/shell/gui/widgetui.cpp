#include "shell/gui/widgetui.h"

#include "config/loadconfig.h"
#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "lang/strings.h"
#include "link/status.h"
#include "mail/gui/setbroad.h"
#include "panel/gui/about.h"
#include "panel/gui/helpwindow.h"
#include "panel/gui/upsdata.h"
#include "panel/panelmodel.h"
#include "platform/soundserver.h"
#include "protect/alerts.h"
#include "protect/closedfiles.h"
#include "protect/gui/confirm.h"
#include "protect/gui/recclose.h"
#include "protect/shutdown.h"
#include "shell/cues.h"
#include "shell/mailreport.h"
#include "shell/upsmon.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QUrl>
#include <cstdio>

namespace ups {

bool Headless()
{
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

// Cues through Qt Multimedia: one effect, so a new cue cuts the old one.
class WidgetUi::Sound : public CueOutput {
public:
    int outputDevices() override
    {
        if (!SoundServerMayBeThere())
            return 0;  // asking Qt would only add its complaint to the beep
        return static_cast<int>(QMediaDevices::audioOutputs().size());
    }
    void beep() override { QApplication::beep(); }
    void play(const QString& path) override
    {
        if (effect_)
            effect_->stop();
        if (!QFileInfo(path).isFile())
            return;  // a missing cue is silent
        if (!effect_)
            effect_ = std::make_unique<QSoundEffect>();
        effect_->setSource(QUrl::fromLocalFile(path));
        effect_->play();
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

WidgetUi::WidgetUi() : sound_(std::make_unique<Sound>()) { }
WidgetUi::~WidgetUi() = default;

bool WidgetUi::unattended() const { return Headless(); }

void WidgetUi::messageBox(const QString& title, const QString& text, bool warningIcon)
{
    if (unattended()) {
        // Nobody can press OK: the box is one line in the journal instead.
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), lines.join(QLatin1Char(' ')).toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    // Never exec(): a box shown from start-up or from a timer's work would
    // hold that work (the first polls, the tray's lost link) until OK.
    auto* box = new QMessageBox(warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setProperty(kOkBox, true);
    box->show();
}

void WidgetUi::waitForMessageBoxes()
{
    QEventLoop loop;
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->property(kOkBox).toBool())
            continue;
        ++open;
        QObject::connect(w, &QObject::destroyed, &loop, [&] {
            if (--open == 0)
                loop.quit();
        });
    }
    if (open > 0)
        loop.exec();
}

QIcon WidgetUi::trayPicture(int image) { return TrayPicture(image); }

bool WidgetUi::trayAvailable() const { return Headless() || QSystemTrayIcon::isSystemTrayAvailable(); }

void WidgetUi::trayAdd(int image)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the panel stays reachable from the task bar.
        noTray_ = !Headless();
        if (noTray_)
            waitForTray(image);
        return;
    }
    makeTray(image);
}

// Started with the session, the monitor may come up before the panel that
// holds the tray: it keeps looking for a while and moves into the tray once
// there is one.
void WidgetUi::waitForTray(int image)
{
    trayWait_ = std::make_unique<QTimer>();
    trayWait_->setInterval(kTrayPollMs);
    QObject::connect(trayWait_.get(), &QTimer::timeout, [this, image, tries = 0]() mutable {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            if (++tries >= kTrayPolls)
                trayWait_->stop();  // this desktop has none: the task bar it is
            return;
        }
        trayWait_->stop();
        noTray_ = false;
        const int shown = Host() ? Host()->trayIconIndex() : 0;
        makeTray(shown > 0 ? shown : image);
        // It was shown, or minimised, only for want of a tray; a panel in
        // use (a dialog open) stays.
        if (panel_ && PanelVisible() && !QApplication::activeModalWidget())
            HidePanel();
        else if (panel_ && !PanelVisible())
            panel_->hide();
    });
    trayWait_->start();
}

void WidgetUi::makeTray(int image)
{
    tip_ = tipNow();
    tray_ = std::make_unique<QSystemTrayIcon>(trayPicture(image));
    tray_->setToolTip(tip_);
    trayMenu_ = std::make_unique<QMenu>();
    // The tray menu stays English in both languages.
    QObject::connect(trayMenu_->addAction(QStringLiteral("About")), &QAction::triggered, [] { OpenAbout(nullptr); });
    trayMenu_->addSeparator();
    QObject::connect(trayMenu_->addAction(QStringLiteral("Show Monitor")), &QAction::triggered, [] { ShowPanel(); });
    QObject::connect(trayMenu_->addAction(QStringLiteral("Hide Monitor")), &QAction::triggered, [] { HidePanel(); });
    trayMenu_->addSeparator();
    QObject::connect(trayMenu_->addAction(QStringLiteral("Exit Monitor")), &QAction::triggered, [] { PersonExit(); });
    tray_->setContextMenu(trayMenu_.get());
    // A left click shows the panel (a double click is two clicks, merged by
    // ShowPanel); the right click opens the context menu by itself.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            ShowPanel();
    });
    tray_->show();
}

void WidgetUi::trayModify(int image)
{
    if (tray_)
        tray_->setIcon(trayPicture(image));
}

// The exit usually comes from a click in one of these menus, which is still
// delivering that click when the exit returns: they go once the event loop
// has them back, never inside the handler.
void WidgetUi::trayRemove()
{
    trayWait_.reset();
    if (tray_)
        tray_->hide();
    if (QSystemTrayIcon* t = tray_.release())
        t->deleteLater();
    if (QMenu* m = trayMenu_.release())
        m->deleteLater();
}

UpsData* WidgetUi::panel()
{
    if (!panel_) {
        panel_ = new UpsData();
        // A tray program says its state on hover; the tip follows the
        // panel's slow refresh.
        panel_->onSlowRefresh = [this] { updateTrayTip(); };
    }
    return panel_;
}

QString WidgetUi::tipNow() const
{
    if (!panel_)
        return tip_;
    QStringList warnings = WarningTexts();
    // Too long for the panel's footer; its event list has them already.
    for (const QString& w : {PowerOffWarning(), MailWarning()})
        if (!w.isEmpty())
            warnings << w;
    return TrayTipText(panel_->stateLine(), warnings);
}

void WidgetUi::updateTrayTip()
{
    // Nobody can hover over a tray icon that is not there: the tip (the
    // month file's last outage among it) waits for one.
    if (!tray_)
        return;
    tip_ = tipNow();
    if (tray_->toolTip() != tip_)
        tray_->setToolTip(tip_);
}

void WidgetUi::showPanelWindow()
{
    UpsData* w = panel();
    w->showNormal();
    w->raise();
    w->activateWindow();
    if (!w->isVisible())
        w->hide();  // the window system refused it
}

void WidgetUi::hidePanelWindow()
{
    // The first hide at start-up creates the panel, whose timer then keeps
    // its readings current while it is hidden.
    UpsData* w = panel();
    if (noTray_)
        w->showMinimized();
    else
        w->hide();
}

void WidgetUi::applyPanelCaptions()
{
    if (panel_)
        panel_->applyCaptions();
}

void WidgetUi::showHelp(QWidget* from, const QString& page) { ShowHelp(from ? from : panel_.data(), page); }

void WidgetUi::unloadPanel()
{
    if (panel_) {
        panel_->unload();
        panel_->deleteLater();
    }
}

void WidgetUi::unloadDialogs()
{
    // A modal dialog's loop ends (its opener deletes it); the modeless
    // windows that say they are secondary close. Never the tray icon, which on
    // some desktops is a window of its own. Nothing is deleted here, as this
    // may run inside one of their own handlers.
    CloseBroadcastWindows();
    CloseDialogs();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != panel_.data() && w->isVisible() && w->property(kSecondaryWindow).toBool())
            w->close();
}

void WidgetUi::showClosedFiles()
{
    if (Headless()) {
        // A modal window nobody can close would hold start-up: the record
        // goes to the journal instead.
        for (const ClosedApp& a : ReadClosedFiles())
            std::fprintf(stderr, "upsmonitor: closed at the last shutdown: %s, its work saved as %s\n",
                         a.title.toUtf8().constData(), a.file.toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    ShowRecClose(nullptr);
}

void WidgetUi::playCue(int cue) { RunCue(cue, *sound_); }

}  // namespace ups

namespace ups {

void WidgetUi::trayMessage(const QString& summary, const QString& body, bool critical)
{
    if (tray_)
        tray_->showMessage(summary, body, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
}

void WidgetUi::confirmShutdown() { ShowShutdownConfirm(nullptr); }

void WidgetUi::askExitDuringShutdown(const std::function<void()>& confirmed)
{
    // One question at a time; a second Exit raises it.
    if (exitAsk_) {
        exitAsk_->raise();
        exitAsk_->activateWindow();
        return;
    }
    const bool chinese = InChinese();
    const auto text = [chinese](const char* c) {
        return CaptionFor(CaptionWindow::TrayTip, QString::fromLatin1(c), chinese);
    };
    // Never exec(): the sequence goes on while the question is open.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("UPS Monitor"), text("ExitAsk"));
    QPushButton* yes = box->addButton(text("ExitYes"), QMessageBox::AcceptRole);
    box->addButton(text("ExitNo"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("ExitDuringShutdown"));
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, confirmed] {
        if (box->clickedButton() == yes)
            confirmed();
    });
    exitAsk_ = box;
    box->show();
}
void WidgetUi::sendTestNotification() { SendTestNotification(); }

}  // namespace ups
