/*
 * Draws the power-flow diagram into an off-screen image and copies it to the screen on paint.
 * matchRatio rebuilds the background and every picture at the current device pixel ratio, on show
 * and before each paint. The slow refresh, updateDiagram, sets the value labels, the voltage bars
 * and the block pictures from the panel's flags, and the DiagramSet latches let a state's pictures
 * be set once on entering it, not on every refresh. The fast tick, animateFlows, erases and
 * redraws the dashes of each live flow line on that image, and the FlowCleared latches wipe it
 * back to the background once on entering each state.
 */
#include "panel/gui/diagram.h"

#include "gui/formtools.h"
#include "link/decoders.h"
#include "link/status.h"
#include "panel/gui/pictures.h"
#include "panel/panelmodel.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace ups {

namespace {

constexpr double kTwip = 1.0 / 15;  // pixels per twip at 96 dpi

QLabel* ValueLabel(QWidget* parent, const char* name, const QString& text, const QRect& r, int px)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(CaptionFont(px, true));
    l->setAlignment(Qt::AlignCenter);
    // The value labels draw over the diagram without a background of their own, in the palette's
    // highlight colour.
    l->setAttribute(Qt::WA_TranslucentBackground);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
    l->setPalette(p);
    l->setGeometry(r);
    return l;
}

// Whole number as the labels show it: nearest, halves to the even neighbour.
QString WholeText(float v) { return QString::number(static_cast<long long>(RoundHalfEven(v))); }

// The four block boxes in twips: index b holds block b + 1.
const QRect kBlockPlace[4] = {PxRect(2160, 1080, 975, 585), PxRect(6000, 1080, 975, 600), PxRect(3150, 2670, 915, 540),
                              PxRect(5040, 2670, 945, 555)};

}  // namespace

DiagramView::DiagramView(QWidget* parent) : QWidget(parent)
{
    // Opaque because paintEvent fills every pixel it is asked for from the off-screen image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(Px(9495), Px(4695));

    Label18 = new QLabel(QStringLiteral("PowerMonitor"), this);
    Label18->setObjectName(QStringLiteral("Label18"));
    Label18->setFont(CaptionFont(16, true));
    Label18->setAlignment(Qt::AlignCenter);
    {
        QPalette p = Label18->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
        Label18->setPalette(p);
    }
    Label18->setGeometry(PxRect(3840, 0, 1695, 255));
    FitLabels({Label18});

    for (int b = 0; b < 4; ++b) {
        auto* l = new QLabel(this);
        l->setScaledContents(true);
        l->setFrameShape(QFrame::Box);
        l->setLineWidth(1);
        l->setGeometry(kBlockPlace[b]);
        l->setObjectName(QStringLiteral("Image%1").arg(b + 1));
        blocks_[b] = l;
    }
    Image5 = new QLabel(this);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setAttribute(Qt::WA_TranslucentBackground);
    Image5->setGeometry(Px(4280), Px(3600), pictures::kBatteryWidth, pictures::kBatteryHeight);

    const auto makeBar = [this](int left) {
        auto* w = new QWidget(this);
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(0, 192, 0));
        w->setPalette(p);
        // Each bar starts at zero height on the baseline y = 3680 and stays hidden until setBar
        // gives it a height.
        w->setGeometry(Px(left), Px(3680), Px(435), 0);
        w->hide();
        return w;
    };
    Picture8 = makeBar(1140);
    Picture8->setObjectName(QStringLiteral("Picture8"));
    Picture9 = makeBar(7560);
    Picture9->setObjectName(QStringLiteral("Picture9"));

    Label19 = ValueLabel(this, "Label19", QStringLiteral("220"), PxRect(1170, 1170, 405, 255), 14);
    Label20 = ValueLabel(this, "Label20", QStringLiteral("220"), PxRect(7560, 1170, 405, 225), 14);
    Label21 = ValueLabel(this, "Label21", QStringLiteral("12"), PxRect(2340, 4080, 345, 195), 12);
    Label22 = ValueLabel(this, "Label22", QStringLiteral("50"), PxRect(6150, 4080, 345, 195), 12);
    // The widest readings each label shows, so the size is set once and does
    // not jump with the value; only the run time grows a digit now and then.
    const std::pair<QLabel*, const char*> widest[] = {{Label19, "888"},
                                                      {Label20, "888"},
                                                      {Label21, "88"},
                                                      {Label22, "888"}};
    // The font is fitted on the widest sample text and the design text is put back; the fitted
    // font stays on the label.
    for (auto [label, sample] : widest) {
        const QString design = label->text();
        label->setText(QLatin1String(sample));
        FitLabels({label});
        label->setText(design);
    }

    // The pictures are drawn when the view is first shown: a monitor that
    // stays in the tray never holds them.

    // Loaded state: every block inactive, no battery picture.
    setBlock(1, 2);
    setBlock(2, 4);
    setBlock(3, 6);
    setBlock(4, 8);
    Image5->hide();
}

// Nothing is drawn while the panel or this view is hidden.
bool DiagramView::drawingShown() const { return PanelVisible() && isVisible(); }

void DiagramView::matchRatio()
{
    const qreal ratio = devicePixelRatioF();
    // Rebuilding happens only on the first call and when the view moves to a screen of another
    // ratio.
    if (ratio == ratio_)
        return;
    ratio_ = ratio;

    // The image is sized in device pixels: the 633x313 view at ratio 1.5 becomes 950x470.
    background_ = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
    background_.setDevicePixelRatio(ratio);
    // The picture is a few pixels narrower than the view: carry its field on
    // so the edge does not show a stripe.
    background_.fill(QColor(0, 0, 98));
    {
        QPainter p(&background_);
        p.drawImage(0, 0, pictures::Background(ratio));
    }
    // The flow lines come back with the next tick.
    drawing_ = background_;

    // Each block picture drawn at the size of its box, not stretched from a
    // bitmap.
    for (int i = 1; i <= 8; ++i) {
        // Images i and i + 1 share block (i - 1) / 2: 1 and 2 go to the first block, 7 and 8 to
        // the fourth, the odd one lit and the even one dark.
        const QSize box = blocks_[(i - 1) / 2]->contentsRect().size();
        images_[i] = QPixmap::fromImage(pictures::Block(i, ratio, box));
    }
    for (int b = 1; b <= 4; ++b)
        if (const int image = blockImage_[b - 1])
            blocks_[b - 1]->setPixmap(images_[image]);
    Image5->setPixmap(QPixmap::fromImage(pictures::Battery(ratio)));
    update();
}

// `block` is 1-based; at() throws outside 1 to 4.
QPixmap DiagramView::blockPicture(int block) const { return blocks_.at(block - 1)->pixmap(); }

QPixmap DiagramView::batteryPicture() const { return Image5->pixmap(); }

bool DiagramView::batteryShown() const { return !Image5->isHidden(); }

QString DiagramView::labelText(int label) const
{
    switch (label) {
    case 18: return Label18->text();
    case 19: return Label19->text();
    case 20: return Label20->text();
    case 21: return Label21->text();
    case 22: return Label22->text();
    default: return {};
    }
}

void DiagramView::setBlock(int block, int image)
{
    // An unchanged image is not set again, so a refresh does not reset the pixmap.
    if (blockImage_[block - 1] == image)
        return;
    blockImage_[block - 1] = image;
    blocks_[block - 1]->setPixmap(images_[image]);
}

void DiagramView::setBar(int index, float volts)
{
    const flow::Bar b = flow::VoltageBar(volts);
    bars_[index] = b;
    QWidget* w = index == 0 ? Picture8 : Picture9;
    // At 220 V the bar is 1551 twips high with its top at 2129, that is pixels 142 to 245, 103
    // pixels high.
    const int top = Px(b.top);
    const int bottom = Px(3680);
    w->setGeometry(w->x(), top, w->width(), bottom - top);
    // At zero volts top and bottom meet and the bar is hidden.
    w->setVisible(bottom > top);
}

void DiagramView::updateDiagram(int32_t runSeconds)
{
    if (!drawingShown())
        return;

    bool ok = false;
    // The run time is rewritten only while the label shows a number below 1000; any other text is
    // left alone.
    const qlonglong shown = Label21->text().toLongLong(&ok);
    if (ok && shown < 1000) {
        const QString minutes = QString::number(runSeconds / 60);
        // The label is refitted only when the minutes gain a digit beyond both the shown text and
        // two digits: "99" becoming "100" refits it.
        const bool longer = minutes.size() > std::max<qsizetype>(Label21->text().size(), 2);
        Label21->setText(minutes);
        if (longer)
            FitLabels({Label21});
    }

    Label19->setText(WholeText(PanelUps().status.InVolt));
    Label20->setText(WholeText(PanelUps().status.OutVolt));
    Label22->setText(WholeText(PanelUps().status.LoadPct));
    setBar(0, PanelUps().status.InVolt);
    setBar(1, PanelUps().status.OutVolt);

    // Only a flag equal to kTrue counts as set.
    const bool utility = PanelUps().flags.UtilityOk == kTrue;
    const bool input = PanelUps().flags.InputOk == kTrue;
    const bool output = PanelUps().flags.OutputOn == kTrue;

    // When LinkState is 0, every block goes back to its dark picture, the battery picture is
    // hidden and the latches are cleared, so the next link-up sets the pictures again.
    if (PanelUps().status.LinkState != 0) {
        if (utility && input) {
            // DiagramSet[0] latches "utility and input good", [1] "utility lost", [2] "output on"
            // and [3] "output off"; entering one state clears the latch of its opposite.
            if (!DiagramSet[0]) {
                DiagramSet[0] = true;
                setBlock(1, 1);
                setBlock(3, 5);
                setBlock(4, 8);
            }
            DiagramSet[1] = false;
        } else {
            if (!DiagramSet[1]) {
                DiagramSet[1] = true;
                setBlock(1, 2);
                setBlock(3, 6);
                if (output)
                    setBlock(4, 7);
            }
            DiagramSet[0] = false;
        }
        if (output) {
            if (!DiagramSet[2]) {
                DiagramSet[2] = true;
                setBlock(2, 3);
                // The utility-lost pictures are set again, now with the inverter lit.
                DiagramSet[1] = false;
            }
            DiagramSet[3] = false;
        } else {
            if (!DiagramSet[3]) {
                DiagramSet[3] = true;
                setBlock(2, 4);
                setBlock(4, 8);
            }
            DiagramSet[2] = false;
        }
        Image5->show();
    } else {
        setBlock(1, 2);
        setBlock(2, 4);
        setBlock(3, 6);
        setBlock(4, 8);
        Image5->hide();
        for (int s = 0; s <= 3; ++s)
            DiagramSet[s] = false;
    }
}

void DiagramView::clearOnce(int state)
{
    // FlowCleared latches a wipe per state: 0 utility present, 1 utility lost, 2 no link, 3 output
    // off, 4 input not good. Each is re-armed as its state is left.
    if (FlowCleared[state])
        return;
    drawing_ = background_;
    FlowCleared[state] = true;
    // clears_ counts the wipes.
    ++clears_;
    update();
}

void DiagramView::animateFlows()
{
    if (!drawingShown())
        return;
    if (PanelUps().status.LinkState == 0) {
        clearOnce(2);
        return;
    }
    const bool utility = PanelUps().flags.UtilityOk == kTrue;
    const bool output = PanelUps().flags.OutputOn == kTrue;
    if (utility) {
        clearOnce(0);
        FlowCleared[1] = false;
        if (PanelUps().flags.InputOk == kTrue) {
            StepFlow(0);
            StepFlow(1);
            StepFlow(5);
            FlowCleared[4] = false;
        } else {
            clearOnce(4);
        }
        if (output)
            StepFlow(4);
    }
    if (!utility) {
        clearOnce(1);
        FlowCleared[0] = false;
        if (output) {
            StepFlow(2);
            StepFlow(3);
        }
    }
    if (output) {
        StepFlow(6);
        FlowCleared[3] = false;
    } else {
        clearOnce(3);
    }
    // Any tick that gets here has a link, so the no-link wipe is armed again.
    FlowCleared[2] = false;
}

void DiagramView::StepFlow(int line)
{
    // Wipe the old dashes in the channel colour, move on, draw the new ones.
    dash_.DashSpan = flow::kEraseSpan;
    // The 300-twip erase pass covers the whole 200-twip period at the old phase, so no trace of
    // the old dashes survives. The phase then moves on 20 twips, and 80-twip dashes are drawn at
    // the new one.
    drawPass(line, pictures::ChannelColour());
    // NextPhase goes back to 0 once the phase passes 20000000.
    FlowPhase[line] = flow::NextPhase(FlowPhase[line]);
    dash_.DashSpan = flow::kDrawSpan;
    drawPass(line, QColor(0, 0, 192));
}

void DiagramView::drawPass(int line, const QColor& colour)
{
    // strokes_ is a buffer reused between passes.
    strokes_.clear();
    const flow::FlowLine& fl = flow::kFlowLines[line];
    flow::DrawDashes(dash_, FlowPhase[line], fl, strokes_);
    if (strokes_.empty())
        return;
    QPainter p(&drawing_);
    // The painter works in twips, so the flow lines' coordinates are used as they are.
    p.scale(kTwip, kTwip);
    // Axis-parallel strokes stay aliased: snapped to whole pixels they are
    // sharper than blended edges, and the erase pass covers them exactly.
    QPen pen(colour, 4 * ratio_, Qt::SolidLine, Qt::RoundCap);
    // A cosmetic pen keeps its width in device pixels despite the twip scale: 4 pixels at ratio 1,
    // 8 at ratio 2.
    pen.setCosmetic(true);
    p.setPen(pen);
    for (const flow::Stroke& s : strokes_)
        p.drawLine(QPoint(s.from.x, s.from.y), QPoint(s.to.x, s.to.y));

    const int x0 = std::min({fl.start.x, fl.corner.x, fl.end.x});
    const int x1 = std::max({fl.start.x, fl.corner.x, fl.end.x});
    const int y0 = std::min({fl.start.y, fl.corner.y, fl.end.y});
    const int y1 = std::max({fl.start.y, fl.corner.y, fl.end.y});
    // Only the line's bounding box in pixels is repainted, grown 4 pixels on each side for the pen
    // width and its round caps.
    update(QRect(QPoint(Px(x0), Px(y0)), QPoint(Px(x1), Px(y1))).adjusted(-4, -4, 4, 4));
}

void DiagramView::showEvent(QShowEvent* e)
{
    // The pictures are built here before the view is first painted.
    matchRatio();
    QWidget::showEvent(e);
}

void DiagramView::paintEvent(QPaintEvent* e)
{
    matchRatio();
    QPainter p(this);
    const QRectF r(e->rect());
    // The source rectangle is scaled by the ratio because the image is in device pixels: the
    // rectangle (10, 10, 100, 50) at ratio 2 reads (20, 20, 200, 100).
    p.drawImage(r, drawing_, QRectF(r.topLeft() * ratio_, r.size() * ratio_));
}

}  // namespace ups
