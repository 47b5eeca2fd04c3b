// The five settings and schedule windows as a user sees them, in both
// languages: every caption whole. With UPS_SCREENSHOT_DIR set the images are
// kept there (docs/ holds the current ones).
#include "config/gui/settingsdialogs.h"
#include "config/loadconfig.h"
#include "platform/clock.h"
#include "schedule/gui/scheduledialogs.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <memory>

using namespace ups;

namespace {

// Each caption gets the room it asks for.
void expectWholeCaptions(QWidget* w, const std::string& name)
{
    // Labels and buttons that are shown with text must be at least as wide as their size hint, so
    // no caption is cut off. Group boxes are checked against their minimum size hint whether shown
    // or not.
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (l->isVisible() && !l->text().isEmpty()) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << name << " " << l->text().toStdString();
        }
    }
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && !b->text().isEmpty()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << name << " " << b->text().toStdString();
        }
    }
    for (QGroupBox* g : w->findChildren<QGroupBox*>())
        EXPECT_GE(g->width(), g->minimumSizeHint().width()) << name << " " << g->title().toStdString();
}

void keep(QWidget* w, const QString& file)
{
    // Images are saved only when UPS_SCREENSHOT_DIR is set, under the given file name in that
    // folder.
    const QByteArray dir = qgetenv("UPS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w->grab().toImage().save(QDir(QString::fromLocal8Bit(dir)).filePath(file));
}

}  // namespace

TEST(DialogScreenshot, FiveWindowsInBothLanguages)
{
    test::TempProgramFolder pf;
    // The configuration and four schedule tasks give every window filled-in fields.
    pf.writeFile("Power.INI", "[Config]\nUPS Model=VESPERA\nCommunications Port=COM1\nRecord UPS Data=2 Minutes\n"
                              "Language=English\nMessageEnable=1\nLow Battery=1\nTurnOff Delay=1\n"
                              "Warning Message=3\nAC Fail=5\nCommand File=1\nFile Path=/usr/local/bin/save-all\n"
                              "AutoSave=1\nShutdown System=1\nTurnOff UPS=1\nDisplay Closed Files=0\n"
                              "[Schedule]\nTask0=D C 03:00:00 2026-12-6\nTask1=E5D 07:30:00 2026-12-1\n"
                              "Task2=B A 23:00:00 2026-12-24\nTask3=C B 12:00:00 2026-12-2\n");
    // A fixed clock keeps the calendar and the task dates the same on every run.
    clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    for (const char* language : {"E", "C"}) {
        test::UseLanguage(language);
        // The suffix follows the language actually in effect, so the "-zh" images show the C
        // language.
        const QString suffix = test::LanguageNow() == "C" ? "-zh" : "";
        std::vector<std::pair<std::unique_ptr<QWidget>, QString>> windows;
        windows.emplace_back(std::make_unique<SetGeneral>(), "dialog-general");
        windows.emplace_back(std::make_unique<SetShutPara>(), "dialog-shutdown-parameters");
        windows.emplace_back(std::make_unique<SetShutSeq>(), "dialog-shutdown-setting");
        auto schedule = std::make_unique<SetShedule>();
        // Selecting the second task shows a filled-in entry in the schedule window.
        schedule->List1->setCurrentRow(1);
        windows.emplace_back(std::move(schedule), "dialog-schedule");
        auto task = std::make_unique<SetTask>(nullptr, "2026-12-13");
        task->Option5->setChecked(true);
        task->Option7->setChecked(true);
        windows.emplace_back(std::move(task), "dialog-task");
        windows.emplace_back(std::make_unique<ViewDate>(), "dialog-calendar");
        for (auto& [w, name] : windows) {
            // Widgets report isVisible and their final widths only after being shown, so the
            // checks come after show.
            w->show();
            expectWholeCaptions(w.get(), (name + suffix).toStdString());
            keep(w.get(), name + suffix + ".png");
        }
    }
}
