// The real monitor on a real X server with a tray, driven as a person would:
// a click on the tray icon, the menus, the keyboard. Only this shows faults
// of menus that are deleted while they deliver a click.
#include "lang/strings.h"
#include "platform/ini.h"
#include "records/records.h"
#include "support/appprocess.h"
#include "support/simprocess.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <cstdio>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ups;

namespace {

constexpr int kBound = 30000;
const QSize kTrayIcon(22, 30);  // inside the 32-pixel tray bar

class Desktop {
public:
    // withTray false: the X server only; startTray() brings the tray later.
    explicit Desktop(bool withTray = true, const QString& screen = QStringLiteral("1280x900x24"))
    {
        // The server picks a free display itself and says which once it
        // accepts connections; stale sockets and locks of servers long gone
        // are its business, not a reason to give up. A desktop's server
        // always has a client (its window manager or panel); this one may
        // have none but the test's short xdotool calls, and a server that
        // resets as each of them leaves drops a monitor connecting meanwhile.
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray said;
        bool numbered = false;
        if (test::WaitFor(
                [&] {
                    said += xvfb_.readAllStandardOutput();
                    return said.contains('\n') || xvfb_.state() == QProcess::NotRunning;
                },
                kBound) &&
            xvfb_.state() == QProcess::Running && (said.trimmed().toInt(&numbered), numbered))
            display_ = QStringLiteral(":") + QString::fromLatin1(said.trimmed());
        if (display_.isEmpty() || !withTray)
            return;
        startTray();
    }
    void startTray()
    {
        tray_.setProcessEnvironment(env());
        tray_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
                     QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                     QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
        tray_.waitForStarted();
        // A monitor started before the tray owns its selection would find no
        // tray; wait for the owner as the desktop's own start-up would.
        trayReady_ = test::WaitFor([&] { return trayOwned() || tray_.state() != QProcess::Running; }, kBound) &&
                     tray_.state() == QProcess::Running;
    }
    // A window manager, as a person's desktop has: it places and focuses
    // the windows, so keys go where a person's would.
    bool startWindowManager()
    {
        wm_.setProcessEnvironment(env());
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        return wm_.waitForStarted();
    }
    ~Desktop()
    {
        for (QProcess* p : {&wm_, &tray_, &xvfb_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
        }
    }
    bool up() const { return !display_.isEmpty() && trayReady_; }
    bool serverUp() const { return !display_.isEmpty(); }
    const QString& display() const { return display_; }

    QByteArray xdotool(const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    // Geometry of every visible window of the monitor.
    QList<QRect> windows() const
    {
        QList<QRect> out;
        QRect r;
        const QByteArray text =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                     QStringLiteral("upsmonitor"), QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                     QStringLiteral("%@")});
        for (const QByteArray& line : text.split('\n')) {
            const int eq = line.indexOf('=');
            const QByteArray k = line.left(eq);
            const int v = line.mid(eq + 1).toInt();
            if (k == "X")
                r.moveLeft(v);
            else if (k == "Y")
                r.moveTop(v);
            else if (k == "WIDTH")
                r.setWidth(v);
            else if (k == "HEIGHT") {
                r.setHeight(v);
                out.append(r);
            }
        }
        return out;
    }
    void click(QPoint at, int button) const
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                 QString::number(button)});
    }
    // Every window of the server, for a failure's message.
    QByteArray tree() const
    {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }
    void keys(const QStringList& names) const { xdotool(QStringList{QStringLiteral("key")} + names); }

private:
    bool trayOwned() const
    {
        static const char* kOwnerProbe =
            "import ctypes, sys\n"
            "x = ctypes.cdll.LoadLibrary('libX11.so.6')\n"
            "x.XOpenDisplay.restype = ctypes.c_void_p\n"
            "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
            "x.XInternAtom.restype = ctypes.c_ulong\n"
            "x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
            "x.XGetSelectionOwner.restype = ctypes.c_ulong\n"
            "d = x.XOpenDisplay(None)\n"
            "sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0)) else 1)\n";
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kOwnerProbe)});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display_);
        return e;
    }
    QString display_;
    QProcess wm_;
    QProcess xvfb_;
    QProcess tray_;
    bool trayReady_ = false;
};

// A window other than the tray icon (and other than `besides`) is up.
bool popupBeside(const Desktop& d, const QRect& besides = QRect())
{
    for (const QRect& r : d.windows())
        if (r.size() != kTrayIcon && r.size() != besides.size())
            return true;
    return false;
}

struct ExitPath {
    const char* name;
    // Drives the running monitor to its exit.
    std::function<void(const Desktop&)> drive;
};

void PrintTo(const ExitPath& p, std::ostream* os) { *os << p.name; }

QRect panelWindow(const Desktop& d)
{
    for (const QRect& r : d.windows())
        if (r.width() > 300)
            return r;
    return {};
}

// The panel comes up on a left click on the tray icon. The icon may show
// before the tray has embedded it, so a click that found nothing is repeated.
QRect showPanel(const Desktop& d)
{
    QRect panel;
    for (int attempt = 0; attempt < 10 && !panel.isValid(); ++attempt) {
        d.click(QPoint(12, 16), 1);
        test::WaitFor([&] { return (panel = panelWindow(d)).isValid(); }, 3000);
    }
    EXPECT_TRUE(panel.isValid());
    return panel;
}

// Opens the System menu from the panel's menu bar.
void openSystemMenu(const Desktop& d)
{
    const QRect panel = showPanel(d);
    d.click(panel.topLeft() + QPoint(20, 10), 1);
    EXPECT_TRUE(test::WaitFor([&] { return popupBeside(d, panel); }, kBound));
}

class DesktopExit : public ::testing::TestWithParam<ExitPath> { };

// The real monitor in a fresh program folder, shown on the test's display.
struct DesktopMonitor {
    DesktopMonitor(const Desktop& desktop, const char* language)
    {
        pf.copyBuiltProgram();
        pf.setConfig("Language", language);
        pf.setConfig("Communications Port", "USB");
        app.setEnv("QT_QPA_PLATFORM", "xcb");
        app.setEnv("DISPLAY", desktop.display());
        app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    }
    test::TempProgramFolder pf;
    test::PrivateDir runtime;
    test::AppProcess app{pf.path()};
};

bool trayIconShown(const Desktop& d)
{
    for (const QRect& r : d.windows())
        if (r.size() == kTrayIcon)
            return true;
    return false;
}

}  // namespace

TEST_P(DesktopExit, EndsWithCodeZeroAndOneExitEntry)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    test::AppProcess& app = monitor.app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return trayIconShown(desktop); }, kBound)) << "the tray icon never appeared";

    GetParam().drive(desktop);
    ASSERT_TRUE(app.waitFinished(kBound)) << app.stderrText().toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.stderrText().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.stderrText().toStdString();

    QStringList lines;
    ASSERT_TRUE(LoadEventLines(lines));
    EXPECT_EQ(lines.filter(QStringLiteral("UPS Monitor Exit!")).size(), 1) << lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExit,
    ::testing::Values(
        ExitPath{"TrayExitMonitor",
                 [](const Desktop& d) {
                     d.click(QPoint(12, 16), 3);
                     ASSERT_TRUE(test::WaitFor([&] { return popupBeside(d); }, kBound));
                     d.keys({QStringLiteral("Up"), QStringLiteral("Return")});  // the last item
                 }},
        ExitPath{"SystemExitUps",
                 [](const Desktop& d) {
                     openSystemMenu(d);
                     d.keys({QStringLiteral("Up"), QStringLiteral("Return")});  // the last item
                 }},
        // Every step of the sequence is off, so YES hides the monitor and exits it.
        ExitPath{"SystemShutdownServerNow",
                 [](const Desktop& d) {
                     openSystemMenu(d);
                     d.keys({QStringLiteral("Down"), QStringLiteral("Return")});  // the first item
                     QRect dialog;
                     ASSERT_TRUE(test::WaitFor(
                         [&] {
                             for (const QRect& r : d.windows())
                                 if (r.size() == QSize(402, 100))
                                     dialog = r;
                             return dialog.isValid();
                         },
                         kBound));
                     d.keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});  // from CANCEL to YES
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// Started with the session before the desktop's panel: the monitor has no
// tray at first, shows its panel minimised, and moves into the tray once
// the tray appears.
TEST(DesktopTray, ATrayThatAppearsLaterIsUsed)
{
    Desktop desktop(false);
    ASSERT_TRUE(desktop.serverUp()) << "Xvfb is needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    test::AppProcess& app = monitor.app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(test::WaitFor([&] { return panelWindow(desktop).isValid(); }, kBound))
        << "without a tray the panel is not shown minimised; running " << app.running() << "\n"
        << desktop.tree().toStdString() << app.stderrText().toStdString();

    desktop.startTray();
    ASSERT_TRUE(desktop.up()) << "trayer is needed (scripts/install-deps.sh)";
    auto trayIconOnly = [&] {
        const QList<QRect> w = desktop.windows();
        return w.size() == 1 && w[0].size() == kTrayIcon;
    };
    EXPECT_TRUE(test::WaitFor(trayIconOnly, kBound)) << "the monitor never moved into the tray";

    app.terminate();
    ASSERT_TRUE(app.waitFinished(kBound));
    EXPECT_EQ(app.exitCode(), 0) << app.stderrText().toStdString();
}

// A settings dialog opens from the running monitor's Configuration menu, and
// its OK writes Power.INI and leaves the monitor running.
TEST(DesktopDialogs, GeneralSettingsOpensFromThePanelAndOkWritesItsKeys)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    test::AppProcess& app = monitor.app;
    ASSERT_TRUE(app.start());

    openSystemMenu(desktop);
    // Right to the Configuration menu; its first item is General Settings.
    desktop.keys({QStringLiteral("Right"), QStringLiteral("Return")});
    // The dialog comes up, found by its title.
    QByteArray id;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            id = desktop
                     .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral("^General Setting$")})
                     .trimmed();
            return !id.isEmpty();
        },
        kBound))
        << app.stderrText().toStdString();
    // OK, the left one of the two buttons in the bottom right corner.
    QRect dialog;
    for (const QByteArray& line :
         desktop.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)})
             .split('\n')) {
        const QList<QByteArray> kv = line.split('=');
        if (kv.size() != 2)
            continue;
        if (kv[0] == "X")
            dialog.moveLeft(kv[1].toInt());
        else if (kv[0] == "Y")
            dialog.moveTop(kv[1].toInt());
        else if (kv[0] == "WIDTH")
            dialog.setWidth(kv[1].toInt());
        else if (kv[0] == "HEIGHT")
            dialog.setHeight(kv[1].toInt());
    }
    ASSERT_TRUE(dialog.isValid());
    desktop.click(dialog.bottomRight() - QPoint(136, 21), 1);
    ASSERT_TRUE(test::WaitFor(
        [&] { return ini::Read(monitor.pf.file("Power.INI"), "Config", "MessageEnable", "") == QLatin1String("0"); },
        kBound))
        << app.stderrText().toStdString() << " windows " << desktop.windows().size() << " dialog " << dialog.x() << ","
        << dialog.y() << " " << dialog.width() << "x" << dialog.height();
    EXPECT_EQ(ini::Read(monitor.pf.file("Power.INI"), "Config", "UPS Model", ""), "0");
    EXPECT_EQ(ini::Read(monitor.pf.file("Power.INI"), "Config", "Record UPS Data", ""), "1 Minutes");
    EXPECT_TRUE(app.running());

    openSystemMenu(desktop);
    desktop.keys({QStringLiteral("Up"), QStringLiteral("Return")});  // Exit UPS
    ASSERT_TRUE(app.waitFinished(kBound)) << app.stderrText().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.stderrText().toStdString();
}

// A first start in a fresh folder: the panel is in the locale's language,
// and General Setting's Detect, with the simulator's device typed key by key
// into the device box, finds it; OK stores it and the monitor polls it.
TEST(DesktopDialogs, FirstStartDetectFindsATypedDeviceAndOkStoresIt)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
    ASSERT_TRUE(desktop.startWindowManager()) << "openbox is needed (scripts/install-deps.sh)";
    test::TempProgramFolder pf;
    pf.copyBuiltProgram();
    QFile::remove(pf.file("Power.INI"));
    test::PrivateDir runtime;
    const QString link = runtime.file("ttyUPS");
    test::SimProcess sim("ON LINE", link, runtime.file("sim.out"));
    ASSERT_TRUE(sim.ready(kBound)) << sim.out().toStdString();
    test::AppProcess app(pf.path());
    app.setEnv("QT_QPA_PLATFORM", "xcb");
    app.setEnv("DISPLAY", desktop.display());
    app.setEnv("XDG_RUNTIME_DIR", runtime.path());
    app.setEnv("LANG", "en_US.UTF-8");
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        app.unsetEnv(v);
    ASSERT_TRUE(app.start());
    const QString ini = pf.file("Power.INI");
    ASSERT_TRUE(test::WaitFor([&] { return ini::Read(ini, "Config", "Language", "") == "English"; }, kBound));

    showPanel(desktop);
    desktop.keys({QStringLiteral("alt+c"), QStringLiteral("Return")});  // General Settings
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return !desktop
                        .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                  QStringLiteral("^General Setting$")})
                        .trimmed()
                        .isEmpty();
        },
        kBound))
        << app.stderrText().toStdString();
    // From the model box to the device box, cleared, the path typed.
    QStringList keys{QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("ctrl+a"),
                     QStringLiteral("BackSpace")};
    for (const QChar c : link) {
        static const QHash<QChar, QString> named{{'/', "slash"}, {'.', "period"}, {'-', "minus"}, {'_', "underscore"}};
        keys << named.value(c, QString(c));
    }
    desktop.keys(keys);
    // Past Test connection to Detect.
    const qsizetype from = sim.mark();
    desktop.keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
    // Its last query names the unit; then OK (Enter).
    ASSERT_TRUE(test::WaitFor([&] { return sim.out().indexOf("RX \"MD\\r\"", from) >= 0; }, kBound))
        << sim.out().mid(from).toStdString();
    test::WaitFor([] { return false; }, 1000);
    desktop.keys({QStringLiteral("Return")});
    ASSERT_TRUE(test::WaitFor([&] { return ini::Read(ini, "Ports", "COM1", "") == link; }, kBound))
        << test::ReadAll(ini).toStdString();
    EXPECT_EQ(ini::Read(ini, "Config", "UPS Model", ""), "ON LINE");
    EXPECT_EQ(ini::Read(ini, "Config", "Communications Port", ""), "COM1");
    const qsizetype polled = sim.mark();
    EXPECT_TRUE(test::WaitFor([&] { return sim.out().indexOf("TX ", polled) >= 0; }, kBound));

    app.terminate();
    ASSERT_TRUE(app.waitFinished(kBound)) << app.stderrText().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.stderrText().toStdString();
}

// The task window's time box typed key by key on a real X server with a
// window manager: each digit is taken, none resets the time.
TEST(DesktopDialogs, TaskTimeTypedKeyByKeyIsTheTimeStored)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
    ASSERT_TRUE(desktop.startWindowManager()) << "openbox is needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    test::AppProcess& app = monitor.app;
    ASSERT_TRUE(app.start());
    auto waitWindow = [&](const char* title) {
        return test::WaitFor(
            [&] {
                return !desktop
                            .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QLatin1String(title)})
                            .trimmed()
                            .isEmpty();
            },
            kBound);
    };

    // The window manager gives the panel the focus: its menu by its key.
    showPanel(desktop);
    desktop.keys({QStringLiteral("alt+c"), QStringLiteral("Down"), QStringLiteral("Return")});  // Shedule
    ASSERT_TRUE(waitWindow("^Shedule Setting$")) << app.stderrText().toStdString();
    // From the list, Tab reaches Add.
    desktop.keys({QStringLiteral("Tab"), QStringLiteral("space")});
    ASSERT_TRUE(waitWindow("^Task Setting$")) << app.stderrText().toStdString();
    // 19 first, so that typing 2 over it passes through 29 whatever the
    // time of day.
    desktop.keys({QStringLiteral("Home"), QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("Home"),
                  QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("0"),
                  QStringLiteral("Return")});
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return desktop
                .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Task Setting$")})
                .trimmed()
                .isEmpty();
        },
        kBound));
    // (The window manager hands the focus back; this makes sure.)
    desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("^Shedule Setting$"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
    desktop.keys({QStringLiteral("Return")});  // the schedule window's OK
    QString task;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            task = ini::Read(monitor.pf.file("Power.INI"), "Schedule", "Task0", "");
            return !task.isEmpty();
        },
        kBound))
        << app.stderrText().toStdString();
    EXPECT_TRUE(task.startsWith("D A 23:30:")) << task.toStdString();

    showPanel(desktop);
    desktop.keys({QStringLiteral("alt+s"), QStringLiteral("Up"), QStringLiteral("Return")});  // Exit UPS
    ASSERT_TRUE(app.waitFinished(kBound)) << app.stderrText().toStdString();
}

// The monitor ends in order (a logout, SIGTERM) while one of its windows is
// open, modal or not: the window closes and the exit is logged once.
TEST(DesktopWindows, ExitWhileAWindowIsOpen)
{
    struct Opener {
        const char* name;
        QSize expect;  // 0 by 0: any new window
        std::function<void(const Desktop&)> open;
    };
    const Opener openers[] = {
        {"TrayAbout", QSize(381, 267),
         [](const Desktop& d) {
             d.click(QPoint(12, 16), 3);
             ASSERT_TRUE(test::WaitFor([&] { return popupBeside(d); }, kBound));
             d.keys({QStringLiteral("Down"), QStringLiteral("Return")});  // the first item
         }},
        {"RecordMenu", QSize(),
         [](const Desktop& d) {
             const QRect panel = showPanel(d);
             d.keys({QStringLiteral("alt+r")});
             ASSERT_TRUE(test::WaitFor([&] { return popupBeside(d, panel); }, kBound));
             d.keys({QStringLiteral("Return")});  // a viewer
         }},
        {"HelpF1", QSize(),
         [](const Desktop& d) {
             showPanel(d);
             d.keys({QStringLiteral("F1")});
         }},
    };
    for (const Opener& o : openers) {
        Desktop desktop;
        ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
        DesktopMonitor monitor(desktop, "Chinese");
        test::AppProcess& app = monitor.app;
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(test::WaitFor([&] { return trayIconShown(desktop); }, kBound)) << o.name;
        const int before = static_cast<int>(desktop.windows().size());
        o.open(desktop);
        EXPECT_TRUE(test::WaitFor(
            [&] {
                const QList<QRect> now = desktop.windows();
                for (const QRect& r : now)
                    if (o.expect.isValid() && r.size() == o.expect)
                        return true;
                return !o.expect.isValid() && static_cast<int>(now.size()) > before + 1;
            },
            kBound))
            << o.name << ": its window never appeared";

        app.terminate();
        ASSERT_TRUE(app.waitFinished(kBound)) << o.name << app.stderrText().toStdString();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << o.name;
        EXPECT_EQ(app.exitCode(), 0) << o.name << app.stderrText().toStdString();
        QStringList lines;
        ASSERT_TRUE(LoadEventLines(lines));
        EXPECT_EQ(lines.filter(QStringLiteral("UPS监控退出")).size(), 1) << o.name << lines.join('\n').toStdString();
    }
}

namespace {

// A second start of the monitor in the same folder.
struct SecondStart {
    explicit SecondStart(const QString& folder) : app(folder) { }
    test::AppProcess app;
};

bool windowTitled(const Desktop& d, const char* title)
{
    return !d.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QLatin1String(title)})
                .trimmed()
                .isEmpty();
}

// The shown panel window's id.
QByteArray panelId(const Desktop& d)
{
    // xdotool matches its one pattern against the fields named.
    return d
        .xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + WindowTitle(CaptionWindow::Panel) + QLatin1Char('$')})
        .split('\n')
        .value(0)
        .trimmed();
}

}  // namespace

// Without a tray the panel is the monitor's window: up at start, closed to
// the task bar, and brought back by a second start or --show, which end
// quietly with status 0.
TEST(DesktopNoTray, ThePanelIsUpAtStartAndASecondStartRaisesIt)
{
    Desktop desktop(false);
    ASSERT_TRUE(desktop.serverUp()) << "Xvfb is needed (scripts/install-deps.sh)";
    ASSERT_TRUE(desktop.startWindowManager()) << "openbox is needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    monitor.app.setEnv("LANG", "en_US.UTF-8");
    ASSERT_TRUE(monitor.app.start());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(test::WaitFor([&] { return panelWindow(desktop).isValid(); }, kBound))
        << "no panel without a tray: " << monitor.app.stderrText().toStdString();
    std::printf("panel up %lld ms after the start\n", static_cast<long long>(since.elapsed()));
    EXPECT_LT(since.elapsed(), 5000);

    struct Case {
        const char* name;
        QStringList args;
        std::function<void()> putAway;
    };
    const Case cases[] = {
        {"second start, panel minimised",
         {},
         [&] {
             desktop.xdotool({QStringLiteral("windowminimize"), QString::fromLatin1(panelId(desktop))});
         }},
        {"--show, panel closed",
         {QStringLiteral("--show")},
         [&] {
             // The window manager's close (Alt+F4), as the close box does.
             desktop.xdotool(
                 {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(panelId(desktop))});
             desktop.keys({QStringLiteral("alt+F4")});
         }},
    };
    for (const Case& c : cases) {
        c.putAway();
        ASSERT_TRUE(test::WaitFor([&] { return !panelWindow(desktop).isValid(); }, kBound)) << c.name;
        EXPECT_TRUE(monitor.app.running()) << c.name;
        SecondStart second(monitor.pf.path());
        second.app.setEnv("QT_QPA_PLATFORM", "xcb");
        second.app.setEnv("DISPLAY", desktop.display());
        second.app.setEnv("XDG_RUNTIME_DIR", monitor.runtime.path());
        second.app.setEnv("LANG", "en_US.UTF-8");
        second.app.setArgs(c.args);
        ASSERT_TRUE(second.app.start()) << c.name;
        ASSERT_TRUE(second.app.waitFinished(kBound)) << c.name;
        EXPECT_EQ(second.app.exitCode(), 0) << c.name << second.app.stderrText().toStdString();
        EXPECT_EQ(second.app.stderrText(), "") << c.name;
        EXPECT_FALSE(windowTitled(desktop, "Prompt")) << c.name << ": the second copy's message";
        EXPECT_TRUE(test::WaitFor([&] { return panelWindow(desktop).isValid(); }, kBound)) << c.name;
    }

    // The System menu's Exit still ends the monitor.
    desktop.xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(panelId(desktop))});
    desktop.keys({QStringLiteral("alt+s"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(monitor.app.waitFinished(kBound)) << monitor.app.stderrText().toStdString();
    EXPECT_EQ(monitor.app.exitCode(), 0);
}

// With a tray the design's second-copy message stays; --show still shows
// the running copy's panel.
TEST(DesktopNoTray, WithATrayASecondStartSaysSoAndShowShowsThePanel)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.up()) << "Xvfb and trayer are needed (scripts/install-deps.sh)";
    ASSERT_TRUE(desktop.startWindowManager()) << "openbox is needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    ASSERT_TRUE(monitor.app.start());
    ASSERT_TRUE(test::WaitFor([&] { return trayIconShown(desktop); }, kBound));
    EXPECT_FALSE(panelWindow(desktop).isValid()) << "the panel waits for a click on the icon";

    auto second = [&](const QStringList& args) {
        auto s = std::make_unique<SecondStart>(monitor.pf.path());
        s->app.setEnv("QT_QPA_PLATFORM", "xcb");
        s->app.setEnv("DISPLAY", desktop.display());
        s->app.setEnv("XDG_RUNTIME_DIR", monitor.runtime.path());
        s->app.setArgs(args);
        EXPECT_TRUE(s->app.start());
        return s;
    };
    {
        auto s = second({});
        ASSERT_TRUE(test::WaitFor([&] { return windowTitled(desktop, "Prompt"); }, kBound))
            << s->app.stderrText().toStdString();
        desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("Prompt"), QStringLiteral("windowfocus"), QStringLiteral("--sync")});
        desktop.keys({QStringLiteral("Return")});
        ASSERT_TRUE(s->app.waitFinished(kBound));
        EXPECT_EQ(s->app.exitCode(), 0);
    }
    {
        auto s = second({QStringLiteral("--show")});
        ASSERT_TRUE(s->app.waitFinished(kBound));
        EXPECT_EQ(s->app.exitCode(), 0) << s->app.stderrText().toStdString();
        EXPECT_TRUE(test::WaitFor([&] { return panelWindow(desktop).isValid(); }, kBound));
    }
    EXPECT_TRUE(trayIconShown(desktop));
    monitor.app.terminate();
    ASSERT_TRUE(monitor.app.waitFinished(kBound));
}

// At scale 2 on a 1920x1080 screen the panel (shown at start, with no tray)
// fits below the screen's top with its title bar, once the window manager
// has framed it.
TEST(DesktopNoTray, ThePanelFitsWithItsTitleBarAtScaleTwo)
{
    Desktop desktop(false, QStringLiteral("1920x1080x24"));
    ASSERT_TRUE(desktop.serverUp()) << "Xvfb is needed (scripts/install-deps.sh)";
    ASSERT_TRUE(desktop.startWindowManager()) << "openbox is needed (scripts/install-deps.sh)";
    DesktopMonitor monitor(desktop, "English");
    monitor.app.setEnv("QT_SCALE_FACTOR", "2");
    ASSERT_TRUE(monitor.app.start());
    ASSERT_TRUE(test::WaitFor([&] { return panelWindow(desktop).isValid(); }, kBound))
        << monitor.app.stderrText().toStdString();
    // Its place settles once the frame is known: room for a title bar above
    // it, its bottom on the screen. (xwininfo: xdotool counts the frame's
    // offset twice under a reparenting window manager.)
    auto clientAt = [&] {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), desktop.display());
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(panelId(desktop))});
        p.waitForFinished(10000);
        QRect r;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QByteArray v = line.mid(line.indexOf(':') + 1).trimmed();
            if (line.contains("Absolute upper-left Y"))
                r.moveTop(v.toInt());
            else if (line.contains("Height"))
                r.setHeight(v.toInt());
        }
        return r;
    };
    QRect panel;
    EXPECT_TRUE(test::WaitFor(
        [&] {
            panel = clientAt();
            return panel.height() > 0 && panel.top() >= 16 && panel.bottom() < 1080;
        },
        kBound))
        << panel.y() << " " << panel.height();
    monitor.app.terminate();
    ASSERT_TRUE(monitor.app.waitFinished(kBound));
}
