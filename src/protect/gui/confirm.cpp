#include "protect/gui/confirm.h"

#include "gui/formtools.h"
#include "lang/strings.h"
#include "link/status.h"
#include "platform/desktop.h"
#include "protect/shutdown.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace ups {

namespace {

// Layout in twips, 15 to a pixel.
constexpr int px(int twips) { return twips / 15; }
// 12 and 10.5 points at 96 dots per inch.
constexpr int kLabelPx = 16;
constexpr int kButtonPx = 14;

QString design(const char* control) { return CaptionFor(CaptionWindow::Confirm, QString::fromLatin1(control), false); }

}  // namespace

ConfirmDialog::ConfirmDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(WindowTitle(CaptionWindow::Confirm));
    setFixedSize(px(6030), px(1500));

    Label1 = new QLabel(design("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(CaptionFont(kLabelPx));
    Label1->setAlignment(Qt::AlignCenter);
    // Centred across the window, at the designed height.
    Label1->setGeometry(0, px(360), width(), Label1->sizeHint().height());

    OKButton = new QPushButton(design("OKButton"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setFont(CaptionFont(kButtonPx));
    OKButton->setGeometry(px(1530), px(930), px(1215), px(375));
    // Powering the machine off takes a deliberate click: Enter and Escape
    // both mean CANCEL, and the focus starts there.
    OKButton->setAutoDefault(false);

    CancelButton = new QPushButton(design("CancelButton"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFont(CaptionFont(kButtonPx));
    CancelButton->setGeometry(px(3000), px(930), px(1215), px(375));
    CancelButton->setDefault(true);
    CancelButton->setFocus();

    ApplyCaptions(this, SetConfirmCaptions());

    connect(OKButton, &QPushButton::clicked, this, [this] {
        answer_ = 1;
        accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        answer_ = 2;
        reject();
    });
}

void ConfirmDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (cuePlayed_)
        return;
    cuePlayed_ = true;
    SetFormIcon(this);
    Ui().playCue(3);
}

int16_t ShowShutdownConfirm(QWidget* parent)
{
    // Closing every window (an exit, hiding the panel) may delete it while
    // it is open.
    QPointer<ConfirmDialog> dlg = new ConfirmDialog(parent);
    dlg->exec();
    const int16_t answer = dlg ? dlg->answer() : int16_t{0};
    delete dlg.data();
    // The sequence ends by closing every window, the caller's among them
    // (the panel's menu), so it runs once the caller has returned.
    if (answer == 1)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { RunShutdown(ShutdownTrigger::Person); });
    return answer;
}

}  // namespace ups
