#include "panel/gui/about.h"

#include "gui/formtools.h"
#include "panel/panelmodel.h"
#include "platform/desktop.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace ups {

namespace {

// Several lines in a fixed box: the largest size up to `px` at which the
// wrapped text fits whole.
void FitWrapped(QLabel* l, int px)
{
    for (; px > 9; --px) {
        const QFont f = CaptionFont(px);
        const QRect need =
            QFontMetrics(f).boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap | Qt::AlignLeft, l->text());
        if (need.height() <= l->height())
            break;
    }
    l->setFont(CaptionFont(px));
}

}  // namespace

FrmAbout::FrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(WindowTitle(CaptionWindow::About));
    setFixedSize(Px(5715), Px(4005));
    auto label = [&](const char* name, const QRect& r) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        l->setTextFormat(Qt::PlainText);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(p);
        return l;
    };
    lblTitle = label("lblTitle", PxRect(1050, 240, 3885, 240));
    lblTitle->setFont(CaptionFont(15, true));
    lblVersion = label("lblVersion", PxRect(1080, 780, 3885, 225));
    lblVersion->setFont(CaptionFont(13));
    lblDescription = label("lblDescription", PxRect(1050, 1125, 4365, 1170));
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisclaimer = label("lblDisclaimer", PxRect(240, 2610, 5190, 780));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(CaptionFont(13));
    cmdOK->setGeometry(PxRect(2040, 3480, 1500, 345));
    // Enter and Escape close it just as a click does.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // 1. captions, 2. centred with the icon, 3. its sound, 4. open, 5. version.
    Captions captions = SetAboutCaptions();
    for (Caption& c : captions)
        c.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ApplyCaptions(this, captions);
    FitLabels({lblTitle});
    FitWrapped(lblDescription, 13);
    FitWrapped(lblDisclaimer, 12);
    SetFormIcon(this);
    Ui().playCue(2);
    SetAboutOpen(true);
    lblVersion->setText(lblVersion->text() + ShortVersion(QStringLiteral(UPS_VERSION)));
}

FrmAbout::~FrmAbout() { SetAboutOpen(false); }

void FrmAbout::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    // The etched separator: a grey line over a white one.
    QPainter p(this);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.drawLine(Px(90), Px(2445), Px(5654), Px(2445));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(Px(105), Px(2460) + 1, Px(5654), Px(2460) + 1);
}

void OpenAbout(QWidget* parent)
{
    if (AboutOpen())
        return;
    // Closing every window (an exit, hiding the panel) may close it while it
    // is open; it goes once its modal loop has returned.
    QPointer<FrmAbout> dlg = new FrmAbout(parent);
    dlg->exec();
    delete dlg.data();
    SetAboutOpen(false);
}

}  // namespace ups
