#include "shell/gui/widgetui.h"

#include "link/status.h"
#include "panel/upsdata.h"
#include "shell/cues.h"
#include "shell/panelmodel.h"
#include "shell/upsmon.h"

#include <QApplication>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPainter>
#include <QSoundEffect>
#include <QUrl>
#include <cstdio>

namespace ups {

bool Headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// Cues through Qt Multimedia: one effect, so a new cue cuts the old one.
class WidgetUi::Sound : public CueOutput {
public:
    int outputDevices() override { return static_cast<int>(QMediaDevices::audioOutputs().size()); }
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

WidgetUi::WidgetUi() : sound_(std::make_unique<Sound>()) {}
WidgetUi::~WidgetUi() = default;

void WidgetUi::messageBox(const QString& title, const QString& text, bool warningIcon)
{
    if (Headless()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        return;
    }
    QMessageBox box(warningIcon ? QMessageBox::Warning : QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}

QIcon WidgetUi::trayPicture(int image)
{
    // 1 utility normal (green plug), 2 on battery (amber), 3 fault (red),
    // 4 no communication (grey with a cross).
    static const std::array<QColor, 4> fill{QColor(0x2e, 0xa0, 0x43), QColor(0xf0, 0xa0, 0x20),
                                            QColor(0xd0, 0x30, 0x30), QColor(0x90, 0x90, 0x90)};
    const QColor c = fill[std::clamp(image, 1, 4) - 1];
    // Drawn on a 16 by 16 grid at each size a tray or a dense screen asks
    // for, so no size is a scaled-up bitmap.
    QIcon icon;
    for (int px : {16, 20, 22, 24, 32, 40, 48, 64}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(px / 16.0, px / 16.0);
        p.setPen(QPen(c.darker(160), 1));
        p.setBrush(c);
        if (image == 2) {  // a battery
            p.drawRect(QRectF(1.5, 4.5, 12, 8));
            p.fillRect(QRectF(13.5, 6.5, 2, 4), c.darker(160));
            p.setPen(QPen(Qt::white, 1.5));
            p.drawLine(QPointF(5, 8.5), QPointF(10, 8.5));
        } else {
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 1.8));
            if (image == 1) {  // a plug: two prongs
                p.drawLine(QPointF(6, 4.5), QPointF(6, 8));
                p.drawLine(QPointF(10, 4.5), QPointF(10, 8));
                p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
                p.drawLine(QPointF(8, 9), QPointF(8, 12));
            } else if (image == 3) {  // exclamation mark
                p.drawLine(QPointF(8, 4), QPointF(8, 9));
                p.drawPoint(QPointF(8, 11.8));
            } else {  // a cross
                p.drawLine(QPointF(5, 5), QPointF(11, 11));
                p.drawLine(QPointF(11, 5), QPointF(5, 11));
            }
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void WidgetUi::trayAdd(int image)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the panel stays reachable from the task bar.
        noTray_ = !Headless();
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>(trayPicture(image));
    trayMenu_ = std::make_unique<QMenu>();
    // The tray menu stays English in both languages.
    QObject::connect(trayMenu_->addAction(QStringLiteral("About")), &QAction::triggered, [] {
        if (AboutOpen)
            return;
        // The About box comes with the help windows; until then nothing opens.
    });
    trayMenu_->addSeparator();
    QObject::connect(trayMenu_->addAction(QStringLiteral("Show Monitor")), &QAction::triggered, [] { ShowPanel(); });
    QObject::connect(trayMenu_->addAction(QStringLiteral("Hide Monitor")), &QAction::triggered, [] { HidePanel(); });
    trayMenu_->addSeparator();
    QObject::connect(trayMenu_->addAction(QStringLiteral("Exit Monitor")), &QAction::triggered, [] {
        if (Host())
            Host()->ExitMonitor();
    });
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

void WidgetUi::updateTrayTip()
{
    if (!tray_ || !panel_)
        return;
    QStringList warnings;
    if (const QString logs = LogWarningText(); !logs.isEmpty())
        warnings << logs;
    const QString tip = TrayTipText(panel_->stateLine(), warnings);
    if (tray_->toolTip() != tip)
        tray_->setToolTip(tip);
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

void WidgetUi::unloadPanel()
{
    if (panel_) {
        panel_->close();
        panel_->deleteLater();
    }
}

void WidgetUi::unloadDialogs() {}

void WidgetUi::playCue(int cue) { RunCue(cue, *sound_); }

}  // namespace ups
