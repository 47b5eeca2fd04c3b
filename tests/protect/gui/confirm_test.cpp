/*
 * Tests the modal shutdown confirmation: the value ShowShutdownConfirm returns for each button,
 * key or close, that YES starts the shutdown sequence only when queued events run after the call
 * has returned, and the dialog's captions and layout in both languages. Recorder counts each call
 * to hideHostWindow as a sequence start and records the cues played.
 */
#include "link/status.h"
#include "config/loadconfig.h"
#include "platform/desktop.h"
#include "protect/gui/confirm.h"
#include "support/configaid.h"
#include "support/tempfolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace ups;

namespace {

struct Recorder : ShellUi {
    int sequences = 0;
    std::vector<int> cues;
    void hideHostWindow() override { ++sequences; }
    void playCue(int cue) override { cues.push_back(cue); }
};

// Answers the modal confirmation as soon as it is up.
void answerWith(const std::function<void(ConfirmDialog*)>& act)
{
    // ShowShutdownConfirm blocks in its modal loop, so a timer firing inside that loop checks
    // every 10 ms for the dialog and answers it there.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* d = dynamic_cast<ConfirmDialog*>(QApplication::activeModalWidget())) {
            // Set for deletion on the first pass that finds the dialog, so the answer is given
            // only once.
            poll->deleteLater();
            act(d);
        }
    });
    poll->start(10);
}

}  // namespace

TEST(ConfirmDialog, AnswersAndWhatTheyStart)
{
    struct Case {
        const char* name;
        std::function<void(ConfirmDialog*)> act;
        // 1 for YES, 2 for CANCEL, 0 when the dialog is closed.
        int result;
        int sequences;
    };
    const std::vector<Case> cases = {
        {"YES", [](ConfirmDialog* d) { d->OKButton->click(); }, 1, 1},
        {"CANCEL", [](ConfirmDialog* d) { d->CancelButton->click(); }, 2, 0},
        {"closed by its frame", [](ConfirmDialog* d) { d->close(); }, 0, 0},
        // Keys never power off: Enter presses CANCEL, Escape closes.
        {"Enter", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, 2, 0},
        {"Escape", [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0, 0},
    };
    for (const Case& c : cases) {
        test::TempProgramFolder pf;  // every step of the sequence switched off
        Recorder ui;
        SetUi(&ui);
        answerWith(c.act);
        EXPECT_EQ(ShowShutdownConfirm(), c.result) << c.name;
        // The sequence runs after the menu handler that asked has returned.
        EXPECT_EQ(ui.sequences, 0) << c.name;
        // Runs the queued events, which is where the sequence is started after a YES.
        QCoreApplication::processEvents();
        EXPECT_EQ(ui.sequences, c.sequences) << c.name;
        // Cue 3 is played once in every case, whatever the answer.
        EXPECT_EQ(ui.cues, std::vector<int>({3})) << c.name;
        SetUi(nullptr);
    }
}

TEST(ConfirmDialog, CaptionsAndLayoutInBothLanguages)
{
    test::UseLanguage("E");
    ConfirmDialog en;
    EXPECT_EQ(en.windowTitle(), "UPS Monitor");
    EXPECT_EQ(en.Label1->text(), "Do you want to shutdown the computer?");
    EXPECT_EQ(en.OKButton->text(), "YES");
    EXPECT_EQ(en.CancelButton->text(), "CANCEL");
    // Size and button rectangles are checked in English only; the Chinese dialog is checked for
    // its texts alone.
    EXPECT_EQ(en.size(), QSize(402, 100));
    EXPECT_EQ(en.OKButton->geometry(), QRect(102, 62, 81, 25));
    EXPECT_EQ(en.CancelButton->geometry(), QRect(200, 62, 81, 25));

    test::UseLanguage("C");
    ConfirmDialog zh;
    EXPECT_EQ(zh.windowTitle(), "UPS Monitor");
    EXPECT_EQ(zh.Label1->text(), QString::fromUtf8("你想关闭系统吗？"));
    EXPECT_EQ(zh.OKButton->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(zh.CancelButton->text(), QString::fromUtf8("取消"));
}
