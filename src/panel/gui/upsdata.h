// The monitor panel window: state line, clock, System Information, the three
// views, the two latest events and the menus. Lives from start-up to exit;
// closing it only hides it.
#pragma once

#include "panel/panelmodel.h"

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>

class QLabel;
class QListWidget;
class QAction;
class QScrollArea;

namespace ups {

class GaugesView;
class DiagramView;

class UpsData : public QMainWindow {
public:
    enum class View { PowerMonitor, Circle, Data };

    explicit UpsData(QWidget* parent = nullptr);
    ~UpsData() override;

    // The captions of the current language, on menus and labels at once.
    void applyCaptions();
    void selectView(View v);
    View view() const { return view_; }

    // One 100 ms tick and the slow refresh (the timer calls these).
    void tick();
    // What the timer runs: tick() while the panel is on screen; else only
    // the slow refresh, a second apart, so the tray's tip and the readings'
    // highs and lows stay current without waking the program ten times a
    // second.
    void onTimer();
    static constexpr int kTickMs = 100;
    static constexpr int kHiddenTickMs = 1000;
    void UpdateData();

    // A menu item by its name ("mnuGeneral"), for the windows that wire it.
    QAction* menuItem(const QString& name) const;
    QTimer Timer1;

    const ReadingTable& readings() const { return table_; }

    // What the state line shows now.
    QString stateLine() const;
    // Run at the end of every slow refresh and of every refresh that changed
    // the state line (the shell updates the tray icon's tip from it).
    std::function<void()> onSlowRefresh;

    // The designed size where it fits in `area` (a screen's available area);
    // else as much as fits, the content scrolling under the menu bar.
    void fitToArea(const QRect& area);

    // Closes for good, where the close box only hides: the exit's unload.
    void unload();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    bool unloading_ = false;
    bool onScreen() const { return isVisible() && !isMinimized(); }
    void refresh(bool slow, bool shown);
    void buildHeader(QWidget* client);
    void buildDataView(QWidget* parent);
    void buildMenus();
    // Fits the window to its screen and moves it back onto it if needed.
    void keepOnScreen();
    // Captions that do not fit their labels in the faces at hand shrink.
    void fitCaptions();
    void showCommandsAllowed();
    bool setIfDifferent(QLabel* l, const QString& text);

    View view_ = View::PowerMonitor;
    QMargins framedBy_;     // the frame the last fit kept room for
    bool placing_ = false;  // just shown: the window manager is placing it
    QWidget* client_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool screenHooked_ = false;
    PanelTicker ticker_;
    ReadingTable table_;
    EventRows events_;

    QLabel* stateText_ = nullptr;
    QLabel* clock_ = nullptr;
    std::array<QLabel*, 9> infors_{};
    std::array<QLabel*, kReadings> dataNow_{}, dataMax_{}, dataMin_{};
    QList<QLabel*> headings_, rowLabels_;  // of the Data view
    QLabel* runtime_ = nullptr;            // the battery runtime estimate, under the grid
    QListWidget* list_ = nullptr;
    QLabel* footer_ = nullptr;
    DiagramView* diagram_ = nullptr;
    GaugesView* gauges_ = nullptr;
    QWidget* dataView_ = nullptr;
    QAction* viewItems_[3] = {};
    QAction* runtimeItem_ = nullptr;  // rewritten by every slow refresh
    // The Diagnosis commands, kept rather than looked up among every child
    // once a second: SelfTest, Calibration, SimulatePowerFail, Beeper.
    std::array<QAction*, 4> commandItems_{};
};

// The panel if it has been created, else nullptr.
UpsData* Panel();

}  // namespace ups
