/*
 * Turns argv into a CommandLine and backs the monitor's one-shot modes. The monitor's own
 * double-dash options only set fields. Single-dash options go unchanged into `rest`, together with
 * the value of those Qt options that take one. `rest` starts with argv[0] and ends with a null
 * pointer, so it can serve Qt as its argc/argv. RunTestHook runs the event program once and blocks
 * on a local event loop until its outcome arrives.
 */
#include "shell/cmdline.h"

#include "config/loadconfig.h"
#include "platform/clock.h"
#include "protect/eventprogram.h"

#include <QEventLoop>
#include <QFile>
#include <cstdio>

namespace ups {
namespace {

// Qt's options that are followed by a value (QGuiApplication, QApplication).
bool QtOptionTakesValue(const QByteArray& a)
{
    // Without this list, "-platform offscreen" would fail: "offscreen" has no leading dash and
    // would count as an unknown argument.
    static const char* const kWithValue[] = {"-platform",
                                             "-platformpluginpath",
                                             "-platformtheme",
                                             "-plugin",
                                             "-qwindowgeometry",
                                             "-qwindowicon",
                                             "-qwindowtitle",
                                             "-display",
                                             "-geometry",
                                             "-style",
                                             "-stylesheet",
                                             "-session",
                                             "-name",
                                             "-title"};
    for (const char* o : kWithValue)
        if (a == o)
            return true;
    return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine cl;
    // argv[0] stays first so that `rest` can be passed on as a complete argv.
    if (argc > 0)
        cl.rest.push_back(argv[0]);
    // The loop stops at the first error, including one set late in an iteration, so later
    // arguments are never looked at.
    for (int i = 1; i < argc && cl.error.isEmpty(); ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h")
            cl.help = true;
        else if (a == "--version")
            cl.version = true;
        else if (a == "--paths")
            cl.paths = true;
        else if (a == "--autostart")
            cl.autostart = true;
        else if (a == "--test-hook")
            cl.testHook = true;
        else if (a == "--show")
            cl.show = true;
        else if (a == "--folder" || a.startsWith("--folder=")) {
            QByteArray dir;
            // The separate form takes the next argument as the folder; when none follows, parsing
            // ends with an error.
            if (a == "--folder") {
                if (i + 1 >= argc) {
                    cl.error = QStringLiteral("--folder needs a folder");
                    break;
                }
                dir = argv[++i];
            } else {
                // mid(9) drops the 9 characters of "--folder=", so "--folder=/opt/ups" gives
                // "/opt/ups"; a bare "--folder=" gives an empty name and the error below.
                dir = a.mid(9);
            }
            if (dir.isEmpty())
                cl.error = QStringLiteral("--folder needs a folder");
            // decodeName reads the bytes as a file name in the local 8-bit encoding.
            cl.folder = QFile::decodeName(dir);
        } else if (a.startsWith("--") || !a.startsWith('-') || a == "-")
            cl.error = QStringLiteral("unknown argument '%1'").arg(QString::fromLocal8Bit(a));
        else {
            // Single-dash words other than "-" reach here and are left for Qt to judge.
            cl.rest.push_back(argv[i]);  // -platform, -style, ...: Qt's own
            // When a value option is the last argument, it goes on to Qt alone.
            if (QtOptionTakesValue(a) && i + 1 < argc)
                cl.rest.push_back(argv[++i]);
        }
    }
    // The terminator is counted in rest.size(), so the argc handed to Qt is size minus one.
    cl.rest.push_back(nullptr);
    return cl;
}

int RunTestHook()
{
    LoadLanguage();
    const QString program = HookProgram();
    // Without a configured program nothing runs; the message names the ini file to edit, and the
    // status is 1.
    if (program.isEmpty()) {
        std::printf("No event program: set Program= in the [Hooks] section of %s\n", qPrintable(PowerIniPath()));
        return 1;
    }
    // The event's keyword is what the program receives as UPS_EVENT.
    const EventHappened e = NoticeEvent(Notice::EventProgramTest, {}, clock::now());
    // The timeout is kept in milliseconds and shown in whole seconds: 30000 prints as 30.
    std::printf("Running %s with UPS_EVENT=%s (at most %d s)...\n", qPrintable(program), qPrintable(e.keyword),
                HookTimeoutMs() / 1000);
    // Flushing first makes this line appear before anything the program itself writes.
    std::fflush(stdout);
    QEventLoop loop;
    HookOutcome outcome;
    // RunHookOnce reports through the callback; the callback stores the outcome and quits the
    // loop, so exec() below returns only once the run is over. The reference captures stay valid
    // because the loop keeps this frame alive.
    RunHookOnce(program, HookTimeoutMs(), e, &loop, [&](const HookOutcome& o) {
        outcome = o;
        loop.quit();
    });
    loop.exec();
    std::printf("%s\n", outcome.describe(program, e.keyword).toUtf8().constData());
    // Status 0 only when the outcome says the program ran and exited 0.
    return outcome.ok() ? 0 : 1;
}

// UPS_VERSION is joined to the literal at compile time, so it has to be a string literal.
QString VersionText() { return QStringLiteral("upsmonitor " UPS_VERSION); }

QString UsageText()
{
    return QStringLiteral("Usage: upsmonitor [--folder DIR] [--show]\n"
                          "       upsmonitor --paths | --test-hook | --version | --help\n"
                          "\n"
                          "Watches the UPS from the system tray, logs its power events and shuts the\n"
                          "computer down in order when the utility power fails.\n"
                          "\n"
                          "  --folder DIR  use DIR as the program folder: Power.INI, the helpers and\n"
                          "                data/ with the logs (the service runs so)\n"
                          "  --show        show the monitor panel: the running monitor's, if one\n"
                          "                runs (this start then ends with status 0)\n"
                          "  --paths       print where the monitor finds its files, and end\n"
                          "  --test-hook   run the event program ([Hooks] Program) once with the\n"
                          "                event TEST, print what happened, and end\n"
                          "  --autostart   started with the desktop session: while the system\n"
                          "                service upsmonitor.service runs, follow it over the\n"
                          "                network instead of reading the UPS\n"
                          "  --version     print the version, and end\n"
                          "  -h, --help    print this text, and end\n"
                          "\n"
                          "Qt's own options (-platform offscreen, ...) are passed on to Qt.\n");
}

}  // namespace ups
