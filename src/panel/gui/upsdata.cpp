/*
 * Builds and runs the main panel window. A fixed-size client holds the header labels, three views
 * sharing one rectangle (diagram, gauges, data grid), a two-row event list and a footer, and sits
 * inside a scroll area so the window can shrink to the screen. A file-level pointer set by the
 * constructor lets Panel() reach the instance. Timer1 drives refresh: on screen it fires every
 * kTickMs and the ticker decides which ticks are slow, while off screen it fires every
 * kHiddenTickMs and does slow work without the clock or animation. Closing only hides the panel
 * until unload() or a monitor exit allows it.
 */
#include "panel/gui/upsdata.h"

#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "lang/strings.h"
#include "link/commands.h"
#include "link/network.h"
#include "link/status.h"
#include "mail/gui/setbroad.h"
#include "panel/gui/about.h"
#include "panel/gui/diagram.h"
#include "panel/gui/gauges.h"
#include "panel/gui/helpwindow.h"
#include "panel/panelmodel.h"
#include "platform/clock.h"
#include "protect/closedfiles.h"
#include "protect/countdown.h"
#include "protect/gui/confirm.h"
#include "protect/gui/recclose.h"
#include "protect/monitorhost.h"
#include "protect/runtime.h"
#include "protect/shutdown.h"
#include "records/gui/recviewers.h"
#include "schedule/gui/scheduledialogs.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>
#include <algorithm>

namespace ups {
namespace {

// Set by the constructor and cleared by the destructor; Panel() returns it.
UpsData* thePanel = nullptr;

// Window colours &H00BBGGRR.
QColor bgr(unsigned v) { return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff); }
// bgr reads the value as blue-green-red, so 0x0000FFFF gives red 255, green 255, blue 0.
const QColor kYellow = bgr(0x0000FFFF);
const QColor kNowCell = bgr(0x00FFC0C0);
const QColor kMinMaxCell = bgr(0x00C0C0C0);

// The desktop colours the panel is designed in.
QColor appWorkspace() { return QPalette().color(QPalette::Dark); }
QColor highlight() { return QPalette().color(QPalette::Highlight); }
QColor highlightText() { return QPalette().color(QPalette::HighlightedText); }

// Sets both the window-text and text roles so labels and list widgets alike take fg. An invalid bg
// (the default) leaves the background roles and autofill alone, so the parent shows through.
void setColours(QWidget* w, const QColor& fg, const QColor& bg = QColor())
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, fg);
    p.setColor(QPalette::Text, fg);
    if (bg.isValid()) {
        p.setColor(QPalette::Window, bg);
        p.setColor(QPalette::Base, bg);
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QRect& r, int fontPx, bool bold, const QColor& fg,
                  const QColor& bg = QColor())
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(r);
    l->setFont(CaptionFont(fontPx, bold));
    setColours(l, fg, bg);
    return l;
}

QWidget* makeBox(QWidget* parent, const QRect& r, const QColor& bg)
{
    auto* w = new QWidget(parent);
    w->setGeometry(r);
    setColours(w, highlightText(), bg);
    return w;
}

// For example, indexed("Infors", 3) gives "Infors(3)", the object name form used for array-like
// widgets here.
QString indexed(const char* base, int i) { return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(i); }

}  // namespace

UpsData* Panel() { return thePanel; }

UpsData::UpsData(QWidget* parent) : QMainWindow(parent)
{
    // The pointer is set before any child is built, so Panel() already returns this window while
    // the constructor runs.
    thePanel = this;
    setObjectName(QStringLiteral("upsData"));
    setWindowTitle(WindowTitle(CaptionWindow::Panel));
    // Fixed single border, no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto* client = new QWidget;
    client_ = client;
    client->setObjectName(QStringLiteral("client"));
    setColours(client, highlightText(), appWorkspace());
    // The client's size is fixed in twips through Px. When the window is smaller, the scroll area
    // shows part of it.
    client->setFixedSize(Px(10395), Px(7800));
    // Where the screen is too small for the panel (a small screen, or a large
    // scale factor) the content scrolls under the menu bar.
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("clientArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(client);
    setCentralWidget(scroll_);

    buildHeader(client);

    // The three views share one place; the PowerMonitor view is the default.
    const QRect viewRect = PxRect(480, 2160, 9495, 4695);
    diagram_ = new DiagramView(client);
    diagram_->setObjectName(QStringLiteral("Picture6"));
    diagram_->setGeometry(viewRect);
    setColours(diagram_, bgr(0x00C00000), highlight());
    gauges_ = new GaugesView(client);
    gauges_->setObjectName(QStringLiteral("PicCircle"));
    gauges_->setGeometry(viewRect);
    setColours(gauges_, highlightText(), highlight());
    dataView_ = new QWidget(client);
    dataView_->setObjectName(QStringLiteral("PicData"));
    dataView_->setGeometry(viewRect);
    setColours(dataView_, highlightText(), highlight());
    buildDataView(dataView_);

    list_ = new QListWidget(client);
    list_->setObjectName(QStringLiteral("List1"));
    list_->setUniformItemSizes(true);
    list_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 0px 2px; }"));
    list_->setFont(CaptionFont(14, true));
    setColours(list_, kYellow, highlight());
    list_->setFrameShape(QFrame::Box);
    // Two whole rows in either language, each with a little air above and
    // below, inside the frame.
    const int row = TextLineHeight(list_->font()) + 4;
    // The height is two rows plus the top and bottom frame, so exactly two items show and no
    // scroll bar is needed.
    list_->setGeometry(QRect(Px(480), Px(7080), Px(9495), 2 * row + 2 * list_->frameWidth()));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Exactly two items are created, because refresh writes item(0) and item(1) without checking.
    for (int k = 0; k < 2; ++k) {
        list_->addItem(QString());
        // Each item's width excludes the frame so the text does not run under it.
        list_->item(k)->setSizeHint(QSize(list_->width() - 2 * list_->frameWidth(), row));
    }

    // Right-aligned as designed (right edge 9915), but as wide as the views:
    // the warning that the logs cannot be written goes before the version.
    footer_ = makeLabel(client, QStringLiteral("Label4"), PxRect(480, 6870, 9435, 195), 14, false, kYellow);
    footer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer_->setText(FooterText(QStringLiteral(UPS_VERSION)));
    // Raising keeps the footer above the later-created, overlapping siblings. selectView raises it
    // again on every switch.
    footer_->raise();

    // The menus are built and the captions applied before fitToArea, so the menu bar height it
    // measures already has its items and texts.
    buildMenus();
    applyCaptions();
    fitToArea(screen()->availableGeometry());
    SetFormIcon(this);
    selectView(View::PowerMonitor);

    // The timer starts at the hidden rate. showEvent and changeEvent switch it to kTickMs once the
    // panel is on screen.
    connect(&Timer1, &QTimer::timeout, this, [this] { onTimer(); });
    Timer1.start(kHiddenTickMs);
}

UpsData::~UpsData()
{
    // The pointer is cleared only if it still points here, so a pointer to another instance is
    // left in place.
    if (thePanel == this)
        thePanel = nullptr;
}

void UpsData::fitToArea(const QRect& area)
{
    QSize room = area.size();
    // Before the window manager has framed the window its frame is not
    // known: room is kept for a title bar and borders.
    constexpr int kTitleRoom = 32;
    constexpr int kBorderRoom = 4;
    QMargins m(kBorderRoom, kTitleRoom, kBorderRoom, kBorderRoom);
    // Once known, the real frame margins replace the guess. framedBy_ records which margins were
    // used, so moveEvent can tell when they change.
    if (const QWindow* w = windowHandle(); w && !w->frameMargins().isNull())
        m = w->frameMargins();
    framedBy_ = m;
    room -= QSize(m.left() + m.right(), m.top() + m.bottom());
    QSize inner = client_->size();
    // For example, with a 693×520 client, a 22 px menu bar and 1000×500 of room, the panel is too
    // high (542 > 500). The width then grows by the scroll bar extent, and if that pushes it past
    // the room's width, the height grows by one too for the horizontal bar.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
    const int menu = menuBar()->heightForWidth(std::min(inner.width(), room.width()));
    const bool tooWide = inner.width() > room.width();
    const bool tooHigh = inner.height() + menu > room.height();
    // A scroll bar takes room of its own from the other direction.
    if (tooHigh)
        inner.rwidth() += bar;
    if (tooWide || (tooHigh && inner.width() > room.width()))
        inner.rheight() += bar;
    const QSize size = QSize(inner.width(), inner.height() + menu).boundedTo(room);
    // A horizontal bar is allowed when the bounded width clips the content. The same rule applies
    // to a vertical bar when the content is too high.
    scroll_->setHorizontalScrollBarPolicy(size.width() < inner.width() || tooWide ? Qt::ScrollBarAsNeeded
                                                                                  : Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(tooHigh ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The border stays fixed, as designed; only its size follows the screen.
    setFixedSize(size);
}

void UpsData::keepOnScreen()
{
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    fitToArea(area);
    // Title bar and menu bar on screen, whatever the window's last place.
    const QRect frame = frameGeometry();
    QPoint to = frame.topLeft();
    // QRect right and bottom are inclusive, hence the + 1. std::max keeps the clamp's upper bound
    // from falling below its lower one when the frame is larger than the area; the frame is then
    // pinned to the area's top-left corner.
    to.setX(std::clamp(to.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    to.setY(std::clamp(to.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (to != frame.topLeft())
        move(to);
}

void UpsData::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // The window manager frames and places the window after it is shown:
    // fitted again with the frame known and moved back onto the screen if
    // placed beyond it (a later move is the person's own).
    const QWindow* w = windowHandle();
    // While placing_ is set, every move is checked. Later, only a change of frame margins from
    // those last fitted with triggers a refit.
    if (w && isVisible() && (placing_ || (!w->frameMargins().isNull() && w->frameMargins() != framedBy_)))
        keepOnScreen();
}

void UpsData::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    constexpr int kPlacingMs = 1500;
    // placing_ stays true for 1.5 s after each show, covering the window manager's own placement
    // moves.
    placing_ = true;
    QTimer::singleShot(kPlacingMs, this, [this] { placing_ = false; });
    // If the timer was running at the hidden rate, the clock is set at once and the timer switches
    // to the on-screen rate.
    if (onScreen() && Timer1.isActive()) {
        clock_->setText(SystemTimeText(clock::now().time()));
        Timer1.start(kTickMs);
    }
    keepOnScreen();
    // windowHandle() can be null before the native window exists. screenHooked_ keeps the
    // screenChanged connection to one per window.
    if (QWindow* w = windowHandle(); w && !screenHooked_) {
        screenHooked_ = true;
        connect(w, &QWindow::screenChanged, this, [this] { keepOnScreen(); });
    }
}

QString UpsData::stateLine() const { return stateText_->text(); }

void UpsData::fitCaptions()
{
    // Each FitLabels call receives one group: the header captions 0 to 3, the title row 4 and the
    // values 5 to 8 are passed as separate groups.
    FitLabels({findChild<QLabel*>(QStringLiteral("Label1"))});
    FitLabels({stateText_});
    FitLabels({infors_[0], infors_[1], infors_[2], infors_[3]});
    FitLabels({infors_[4]});
    FitLabels({infors_[5], infors_[6], infors_[7], infors_[8]});
    FitLabels(headings_);
    FitLabels(rowLabels_);
    QList<QLabel*> titles;
    for (int i = 0; i < kReadings; ++i)
        titles << gauges_->titleLabel(i);
    FitLabels(titles);
    FitLabels({diagram_->titleLabel()});
}

void UpsData::buildHeader(QWidget* client)
{
    const QColor text = highlightText();
    makeLabel(client, QStringLiteral("Label1"), PxRect(480, 240, 1815, 375), 20, true, text);
    stateText_ = makeLabel(client, QStringLiteral("Label2"), PxRect(2340, 240, 6405, 375), 20, true, text);
    stateText_->setText(QStringLiteral("Power normal"));
    clock_ = makeLabel(client, QStringLiteral("Label3"), PxRect(8850, 300, 1215, 255), 16, true, text);
    clock_->setText(QStringLiteral("20:10:20"));

    QWidget* box = makeBox(client, PxRect(480, 720, 9495, 1275), highlight());
    box->setObjectName(QStringLiteral("Picture1"));
    struct Place {
        int x, y, w;
    };
    // Captions on the left of each pair, values (yellow) on the right.
    const Place places[9] = {
        {240, 480, 1600},  {240, 840, 1600},  {4560, 480, 1480}, {4560, 840, 1480}, {0, 60, 9495},
        {1860, 480, 2680}, {1860, 840, 2680}, {6060, 480, 3400}, {6060, 840, 3400},
    };
    for (int i = 0; i < 9; ++i) {
        // Only indexes 5 to 8 are values and shown in yellow; index 4 uses the caption colour.
        const bool value = i >= 5;
        infors_[i] = makeLabel(box, indexed("Infors", i), PxRect(places[i].x, places[i].y, places[i].w, 300), 16, true,
                               value ? kYellow : text);
    }
    infors_[4]->setAlignment(Qt::AlignCenter);
    // refresh later replaces these with the UPS's ModelName, Manufacturer and Revision whenever
    // they differ.
    infors_[5]->setText(QStringLiteral("SMART-UPS 3000 XL"));
    infors_[6]->setText(QStringLiteral("UPS for demo"));
    infors_[8]->setText(QStringLiteral("2.001.032"));
}

void UpsData::buildDataView(QWidget* parent)
{
    auto cell = [&](const QString& name, int x, int y, const QColor& bg) {
        // Every cell is 2055 × 315 twips, boxed, centred and starts at "0".
        QLabel* l = makeLabel(parent, name, PxRect(x, y, 2055, 315), 16, true, QColor(Qt::black), bg);
        l->setFrameShape(QFrame::Box);
        l->setAlignment(Qt::AlignCenter);
        l->setText(QStringLiteral("0"));
        return l;
    };
    // One grid: every cell of a column at the same x, every row label on the
    // line of its cells.
    const int xs[3] = {1500, 4200, 6840};
    const int nowY[2] = {1020, 3000};
    const int maxY[2] = {1380, 3360};
    const int minY[2] = {1740, 3720};
    // Readings 0 to 2 fill the upper block and 3 to 5 the lower, one column each. For example,
    // reading 4 goes to column 1 (x 4200) in block 1 (Now at y 3000, Max at 3360, Min at 3720).
    for (int i = 0; i < kReadings; ++i) {
        const int col = i % 3;
        const int block = i / 3;
        dataNow_[i] = cell(indexed("DataNow", i), xs[col], nowY[block], kNowCell);
        dataMax_[i] = cell(indexed("DataMax", i), xs[col], maxY[block], kMinMaxCell);
        dataMin_[i] = cell(indexed("DataMin", i), xs[col], minY[block], kMinMaxCell);
    }
    for (int k = 0; k < 6; ++k) {
        // Dark text on the grey heading, as in the value cells.
        QLabel* h = cell(indexed("DataLb", 6 + k), xs[k % 3], k < 3 ? 600 : 2580, appWorkspace());
        h->setText(QString());
        headings_.append(h);
    }
    // Row labels: Now, Min, Max of each block.
    const int rowY[6] = {nowY[0], minY[0], maxY[0], nowY[1], minY[1], maxY[1]};
    for (int k = 0; k < 6; ++k)
        rowLabels_.append(
            makeLabel(parent, indexed("DataLb", k), PxRect(450, rowY[k], 1050, 315), 16, true, highlightText()));
    runtime_ =
        makeLabel(parent, QStringLiteral("DataRuntime"), PxRect(450, 4200, 8445, 315), 16, true, highlightText());
}

void UpsData::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setFont(CaptionFont(12));
    auto menu = [&](const char* name) {
        QMenu* m = bar->addMenu(QString());
        m->setObjectName(QLatin1String(name));
        m->setFont(CaptionFont(12));
        return m;
    };
    // The handler type is checked at compile time: a nullptr handler gives a greyed item with no
    // connection, and any other handler is connected to triggered.
    auto item = [&](QMenu* m, const char* name, auto&& handler) {
        QAction* a = m->addAction(QString());
        a->setObjectName(QLatin1String(name));
        if constexpr (std::is_same_v<std::decay_t<decltype(handler)>, std::nullptr_t>)
            a->setEnabled(false);  // its window comes with a later part of the program
        else
            connect(a, &QAction::triggered, this, handler);
        return a;
    };

    QMenu* sys = menu("mnuSystem");
    item(sys, "mnuShutdown", [this] { ShowShutdownConfirm(this); });
    sys->addSeparator();
    item(sys, "mnuHide", [] { Monitor().hideMe(); });
    sys->addSeparator();
    item(sys, "mnuExitUps", [] { Monitor().personExit(); });

    QMenu* cfg = menu("mnuconfig");
    item(cfg, "mnuGeneral", [this] { ShowGeneralSettings(this); });
    cfg->addSeparator();
    item(cfg, "mnuShedule", [this] { ShowSchedule(this); });
    cfg->addSeparator();
    item(cfg, "mnuShutPts", [this] { ShowShutdownParameters(this); });
    item(cfg, "mnuShutSet", [this] {
        ShowShutdownSetting(this);
        CheckPowerOffRoute();  // the tray's tip and the event list follow the new route
    });
    cfg->addSeparator();
    item(cfg, "mnuBroad", [this] { ShowBroadcastDialog(this); });

    QMenu* vw = menu("mnuVw");
    // The array order must match View's values, because selectView checks item i when
    // static_cast<int>(v) == i.
    viewItems_[0] = item(vw, "mnuMon", [this] { selectView(View::PowerMonitor); });
    viewItems_[1] = item(vw, "mnuCircle", [this] { selectView(View::Circle); });
    viewItems_[2] = item(vw, "mnuData", [this] { selectView(View::Data); });
    for (QAction* a : viewItems_)
        a->setCheckable(true);

    QMenu* rec = menu("mnuRec");
    item(rec, "mnuRecData", [this] { ShowRecData(this, ClassifyOutageEvent); });
    item(rec, "mnuEvent", [this] { ShowRecEvent(this, ClassifyOutageHistoryEvent); });
    rec->addSeparator();
    item(rec, "mnuClosefiles", [this] { ShowRecClose(this); });

    QMenu* diag = menu("mnuDiag");
    // The order of commandItems_ must match kActions in showCommandsAllowed, which pairs them by
    // index.
    commandItems_[0] = item(diag, "mnuSelftest", [] { MenuSelfTest(); });
    // runtimeItem_ is the same action as commandItems_[1], so slow refreshes update both its
    // caption and its enabled state.
    runtimeItem_ = commandItems_[1] = item(diag, "mnuRuntime", [this] {
        const bool zh = InChinese();
        auto text = [zh](const char* row) { return CaptionFor(CaptionWindow::Panel, QLatin1String(row), zh); };
        // Calibration runs only if the person picks Yes; No is the default answer.
        if (AskDefaultNo(this, windowTitle(), text("AskCalibration"), text("AskYes"), text("AskNo")))
            MenuRuntimeCalibration();
    });
    commandItems_[2] = item(diag, "mnuSPfail", [] { MenuSimulatePowerFail(); });
    commandItems_[3] = item(diag, "mnuTestAlarm", [] { MenuTestAlarm(); });
    diag->addSeparator();
    diag->addAction(QString())->setObjectName(QStringLiteral("mnuBypass"));  // has no command
    diag->setToolTipsVisible(true);                                          // why its items are greyed

    QMenu* hp = menu("mnuHp");
    // HelpContents maps to the platform's help key, for example F1.
    item(hp, "mnuHelp", [this] { ShowHelp(this); })->setShortcut(QKeySequence::HelpContents);
    hp->addSeparator();
    item(hp, "mnuAbout", [this] { OpenAbout(this); });
}

// Looks the action up by object name and returns nullptr if no action has that name.
QAction* UpsData::menuItem(const QString& name) const { return findChild<QAction*>(name); }

void UpsData::applyCaptions()
{
    ApplyCaptions(this, SetPanelCaptions());
    // New captions can change text widths, so the labels are refitted after every caption change.
    fitCaptions();
}

void UpsData::selectView(View v)
{
    view_ = v;
    // Exactly one view is visible at a time, since the three checks are mutually exclusive.
    diagram_->setVisible(v == View::PowerMonitor);
    gauges_->setVisible(v == View::Circle);
    dataView_->setVisible(v == View::Data);
    for (int i = 0; i < 3; ++i)
        viewItems_[i]->setChecked(static_cast<int>(v) == i);
    footer_->raise();
}

bool UpsData::setIfDifferent(QLabel* l, const QString& text)
{
    // The return value tells callers whether the text changed, so they refit labels only then.
    if (l->text() == text)
        return false;
    l->setText(text);
    return true;
}

void UpsData::tick()
{
    // The timer is stopped during the work and restarted after it, so the interval counts from the
    // end of a refresh and ticks cannot pile up. The rate is chosen again in case the panel was
    // hidden meanwhile.
    Timer1.stop();
    refresh(ticker_.tick(), true);
    Timer1.start(onScreen() ? kTickMs : kHiddenTickMs);
}

void UpsData::onTimer()
{
    if (onScreen()) {
        tick();
        return;
    }
    // Off screen, every tick is slow but skips the clock and the animation.
    Timer1.stop();
    refresh(true, false);
    Timer1.start(onScreen() ? kTickMs : kHiddenTickMs);
}

void UpsData::refresh(bool slow, bool shown)
{
    if (slow) {
        if (shown)  // local time costs a stat of the zone file
            clock_->setText(SystemTimeText(clock::now().time()));
        // The slow path updates the readings and the diagram, the calibration caption, command
        // availability, the UPS identity and the footer.
        UpdateData();
        runtimeItem_->setText(CalibrationCaption());
        showCommandsAllowed();
        // setIfDifferent comes first in each || so all three fields are always updated, even after
        // one has already changed.
        bool identity = setIfDifferent(infors_[6], PanelUps().status.Manufacturer);
        identity = setIfDifferent(infors_[5], PanelUps().status.ModelName) || identity;
        identity = setIfDifferent(infors_[8], PanelUps().status.Revision) || identity;
        if (identity)
            FitLabels({infors_[5], infors_[6], infors_[7], infors_[8]});
        setIfDifferent(footer_, FooterText(QStringLiteral(UPS_VERSION)));
    }
    // StateLine receives the current text. The label is refitted only when the text actually
    // changes.
    const bool stateChanged = setIfDifferent(stateText_, StateLine(stateText_->text()));
    if (stateChanged)
        FitLabels({stateText_});
    // The rows are rewritten only when take() reports new event text.
    if (events_.take()) {
        list_->item(0)->setText(events_.row0);
        list_->item(1)->setText(events_.row1);
    }
    if (shown)
        diagram_->animateFlows();
    // A lost link shows in the tip at once, not a second later.
    if ((slow || stateChanged) && onSlowRefresh)
        onSlowRefresh();
}

void UpsData::showCommandsAllowed()
{
    // A UPS on the network takes the commands its server offers to our user.
    static constexpr UpsAction kActions[] = {UpsAction::SelfTest, UpsAction::Calibration, UpsAction::SimulatePowerFail,
                                             UpsAction::Beeper};
    // An empty row from RemoteCommandWhyNot means the command is allowed. The tooltip is then the
    // item's own text, otherwise the caption for that row.
    const bool zh = InChinese();
    for (std::size_t k = 0; k < commandItems_.size(); ++k) {
        QAction* a = commandItems_[k];
        const QString row = RemoteCommandWhyNot(kActions[k]);
        const QString tip = row.isEmpty() ? a->text() : CaptionFor(CaptionWindow::Panel, row, zh);
        // Each action is touched only when its state or tip differs, avoiding repeated change
        // signals on every slow tick.
        if (a->isEnabled() != row.isEmpty() || a->toolTip() != tip) {
            a->setEnabled(row.isEmpty());
            a->setToolTip(tip);
        }
    }
}

void UpsData::UpdateData()
{
    diagram_->updateDiagram(RunSeconds());
    // One set of texts for the value boxes and the Data view, so they agree.
    const ReadingTexts texts = CurrentReadingTexts();
    // The table takes the shared texts and holds the Now, Max and Min strings that the cells show.
    table_.update(texts);
    for (int i = 0; i < kReadings; ++i) {
        setIfDifferent(dataNow_[i], table_.Now[i]);
        setIfDifferent(dataMax_[i], table_.Max[i]);
        setIfDifferent(dataMin_[i], table_.Min[i]);
    }
    setIfDifferent(runtime_, RuntimeLine());
    gauges_->refresh(texts);
}

void UpsData::unload()
{
    // The flag is set before close() so closeEvent accepts the close instead of hiding the window.
    unloading_ = true;
    close();
}

void UpsData::closeEvent(QCloseEvent* e)
{
    // Until an exit has begun, the close box only hides the panel.
    if (!unloading_ && !Monitor().exiting()) {
        // Ignoring the event keeps the window alive and the timer running at whatever rate
        // applies.
        e->ignore();
        Monitor().hideMe();
        return;
    }
    // The timer stops before the close is accepted, so no refresh runs on a closing panel.
    Timer1.stop();
    e->accept();
}

void UpsData::changeEvent(QEvent* e)
{
    // Where the panel is minimised instead of hidden (no tray), bringing it
    // back from the task bar shows it like a show request would.
    if (e->type() == QEvent::WindowStateChange && !isMinimized() && isVisible() && !PanelVisible() && !AboutOpen())
        SetPanelVisible(true);
    // On any state change while the panel is on screen with the timer running, the timer switches
    // to the on-screen rate.
    if (e->type() == QEvent::WindowStateChange && onScreen() && Timer1.isActive())
        Timer1.start(kTickMs);
    QMainWindow::changeEvent(e);
}

}  // namespace ups
