#include "panel/gui/gauges.h"

#include "gui/formtools.h"
#include "link/status.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

namespace ups {

namespace {

constexpr double kTwip = 1.0 / 15;  // pixels per twip at 96 dpi
constexpr int kDialTwips = 1900;

const QColor kAppWorkspace(171, 171, 171);

struct Place {
    int x, y;
};

constexpr Place kDialAt[gauge::kGaugeCount] = {{600, 120},  {3780, 120},  {6960, 120},
                                               {600, 2400}, {3780, 2400}, {6960, 2400}};
constexpr Place kTitleAt[gauge::kGaugeCount] = {{480, 2040}, {3720, 2040}, {7320, 2040},
                                                {600, 4320}, {3840, 4320}, {6960, 4320}};
constexpr int kTitleWidth[gauge::kGaugeCount] = {2235, 2175, 1275, 1995, 1875, 1875};

const std::vector<Place> kLabelAt[gauge::kGaugeCount] = {
    {{300, 1320}, {180, 840}, {360, 360}, {780, 180}, {1260, 360}, {1440, 840}, {1260, 1320}},
    {{360, 1320}, {180, 840}, {390, 360}, {840, 180}, {1290, 390}, {1440, 840}, {1260, 1320}},
    {{360, 1320}, {180, 840}, {360, 420}, {780, 180}, {1380, 420}, {1440, 840}, {1260, 1320}},
    {{360, 1320}, {180, 780}, {540, 240}, {1140, 240}, {1500, 780}, {1260, 1320}},
    {{360, 1320}, {180, 840}, {360, 360}, {840, 180}, {1380, 360}, {1500, 840}, {1320, 1320}},
    {{360, 1320}, {180, 900}, {360, 420}, {780, 180}, {1320, 420}, {1440, 900}, {1200, 1320}},
};

const char* const kDesignTitles[gauge::kGaugeCount] = {"Input Vol. [V]",   "Output Vol. [V]", "Load [%]",
                                                       "Batt. Charge [%]", "Frequency [Hz]",  "Temperature [C]"};

// A painter in twips with pens measured in pixels, as the dials were drawn;
// on a high-density canvas a pixel of the design covers several.
struct TwipPainter : QPainter {
    explicit TwipPainter(QImage* img) : QPainter(img), ratio(img->devicePixelRatio()) { scale(kTwip, kTwip); }
    void pen(const QColor& c, int pixels)
    {
        QPen p(c, pixels * ratio);
        p.setCosmetic(true);
        setPen(p);
    }
    qreal ratio;
};

}  // namespace

// One dial: a picture that keeps its drawing, the value box and the scale.
class DialPicture : public QWidget {
public:
    DialPicture(int dial, QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(Px(kDialTwips), Px(kDialTwips));

        const auto& texts = gauge::ScaleLabels(dial);
        for (size_t k = 0; k < texts.size(); ++k) {
            auto* l = new QLabel(texts[k], this);
            l->setFont(CaptionFont(11, true));
            l->setStyleSheet(QStringLiteral("color: #ff0000; background: transparent;"));
            l->adjustSize();
            l->move(Px(kLabelAt[dial][k].x), Px(kLabelAt[dial][k].y));
        }
        setObjectName(QStringLiteral("PicMon(%1)").arg(dial));
        value = new QLineEdit(QStringLiteral("0"), this);
        value->setObjectName(QStringLiteral("MonText(%1)").arg(dial));
        value->setReadOnly(true);
        value->setFocusPolicy(Qt::NoFocus);
        value->setAlignment(Qt::AlignCenter);
        value->setFont(CaptionFont(14));
        value->setFrame(false);
        value->setTextMargins(0, 0, 0, 0);
        value->setStyleSheet(
            QStringLiteral("QLineEdit { background: #00c000; color: black; border: 1px solid #004000; padding: 0; }"));
        value->setGeometry(Px(600), Px(1440), Px(615), Px(315));
    }

    // The picture's inner size in twips; the drawing's scale.
    int innerHeight() const { return kDialTwips; }

    // An empty dial at the pixel ratio of the screen it is on.
    void newCanvas()
    {
        const qreal ratio = devicePixelRatioF();
        canvas = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_RGB32);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(kAppWorkspace);
    }
    bool ratioChanged() const { return canvas.isNull() || canvas.devicePixelRatio() != devicePixelRatioF(); }

    QImage canvas;
    QLineEdit* value = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (ratioChanged())
            static_cast<GaugesView*>(parentWidget())->matchRatio();
        QPainter p(this);
        const QRectF r(e->rect());
        const qreal ratio = canvas.devicePixelRatio();
        p.drawImage(r, canvas, QRectF(r.topLeft() * ratio, r.size() * ratio));
    }
};

GaugesView::GaugesView(QWidget* parent) : QWidget(parent)
{
    resize(Px(9495), Px(4695));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    setPalette(pal);

    for (int i = 0; i < gauge::kGaugeCount; ++i) {
        PicMon[i] = new DialPicture(i, this);
        PicMon[i]->move(Px(kDialAt[i].x), Px(kDialAt[i].y));
        auto* t = new QLabel(QString::fromLatin1(kDesignTitles[i]), this);
        t->setFont(CaptionFont(14, true));
        t->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette tp = t->palette();
        tp.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
        t->setPalette(tp);
        t->setGeometry(Px(kTitleAt[i].x), Px(kTitleAt[i].y), Px(kTitleWidth[i]), Px(330));
        t->setObjectName(QStringLiteral("PicName(%1)").arg(i));
        PicName[i] = t;
    }
    FitLabels({PicName.begin(), PicName.end()});
    InitGauges();
}

void GaugesView::InitGauges()
{
    for (int i = 0; i < gauge::kGaugeCount; ++i)
        Gauges[i] = gauge::InitialGauge(i);
    for (int i = 0; i < gauge::kGaugeCount; ++i) {
        Gauges[i].TipX = 0;
        Gauges[i].LastAngle = gauge::kNoNeedleAngle;
        DrawNeedle(i, 0);
    }
}

void GaugesView::matchRatio()
{
    // The same dial again on the new canvas: face, bands, then the needle
    // where the record says it is.
    for (int i = 0; i < gauge::kGaugeCount; ++i) {
        if (!PicMon[i]->ratioChanged())
            continue;
        if (PicMon[i]->canvas.isNull()) {
            ensureDrawn(i);
            continue;
        }
        PicMon[i]->newCanvas();
        DrawDialFace(i);
        DrawDialArc(i, 0, gauge::kScaleSweep, 1);
        DrawDialArc(i, gauge::YellowBand(i).from, gauge::YellowBand(i).to, 2);
        DrawDialArc(i, gauge::GreenBand(i).from, gauge::GreenBand(i).to, 3);
        drawNeedleAt(i, Gauges[i].TipX, Gauges[i].TipY);
    }
}

// A dial is drawn when first wanted (on screen, or asked for its picture): a
// monitor that stays in the tray never holds the pictures. It is drawn as it
// was loaded (face, red scale, the needle at 0, the bands over it), then
// the needle is moved to where the record says.
void GaugesView::ensureDrawn(int dial)
{
    DialPicture* pic = PicMon.at(dial);
    if (!pic->canvas.isNull())
        return;
    pic->newCanvas();
    DrawDialFace(dial);
    DrawDialArc(dial, 0, gauge::kScaleSweep, 1);
    const gauge::TwipPoint zero = gauge::NeedleTip(gauge::DialCentre(pic->innerHeight()), 0);
    drawNeedleAt(dial, 0, 0, zero);
    // Green over yellow over red: the later band wins where they overlap.
    DrawDialArc(dial, gauge::YellowBand(dial).from, gauge::YellowBand(dial).to, 2);
    DrawDialArc(dial, gauge::GreenBand(dial).from, gauge::GreenBand(dial).to, 3);
    const gauge::GaugeRecord& g = Gauges.at(dial);
    if (g.TipX != zero.x || g.TipY != zero.y)
        drawNeedleAt(dial, zero.x, zero.y, gauge::TwipPoint{g.TipX, g.TipY});
}

void GaugesView::DrawDialFace(int dial)
{
    ensureDrawn(dial);
    DialPicture* pic = PicMon.at(dial);
    pic->canvas.fill(kAppWorkspace);
    const double r = gauge::DialCentre(pic->innerHeight());
    TwipPainter p(&pic->canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.pen(Qt::black, 5);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(r, r), 0.95 * r, 0.95 * r);
    pic->update();
}

void GaugesView::DrawDialArc(int dial, int32_t from, int32_t to, int kind)
{
    ensureDrawn(dial);
    DialPicture* pic = PicMon.at(dial);
    const double r = gauge::DialCentre(pic->innerHeight());
    QColor colour = Qt::black;
    switch (kind) {
    case 1: colour = QColor(255, 0, 0); break;
    case 2: colour = QColor(255, 255, 0); break;
    case 3: colour = QColor(0, 255, 0); break;
    default: break;
    }
    // Counter-clockwise from the drawing angle of `to` round to that of `from`.
    const int start = gauge::DrawingAngle(to);
    int span = (gauge::DrawingAngle(from) - start + 360) % 360;
    if (span == 0 && from != to)
        span = 360;
    TwipPainter p(&pic->canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.pen(colour, 5);
    p.setBrush(Qt::NoBrush);
    const double rr = 0.92 * r;
    p.drawArc(QRectF(r - rr, r - rr, 2 * rr, 2 * rr), start * 16, span * 16);
    pic->update();
}

void GaugesView::DrawNeedle(int dial, int32_t angle)
{
    gauge::GaugeRecord& g = Gauges.at(dial);
    if (angle == g.LastAngle)
        return;
    // The first needle is the loaded state, drawn with the dial when wanted.
    const bool loading = g.LastAngle == gauge::kNoNeedleAngle;
    if (!loading)
        ensureDrawn(dial);
    g.LastAngle = static_cast<int16_t>(angle);
    DialPicture* pic = PicMon.at(dial);
    const int32_t c = gauge::DialCentre(pic->innerHeight());
    const gauge::TwipPoint tip = gauge::NeedleTip(c, angle);
    // XOR: drawing the old needle again takes it off the dial.
    if (!pic->canvas.isNull())
        drawNeedleAt(dial, g.TipX, g.TipY, tip);
    g.TipX = tip.x;
    g.TipY = tip.y;
    ++needleDraws_[dial];
    pic->update();
}

void GaugesView::drawNeedleAt(int dial, int32_t oldX, int32_t oldY, std::optional<gauge::TwipPoint> tip)
{
    DialPicture* pic = PicMon.at(dial);
    const int32_t c = gauge::DialCentre(pic->innerHeight());
    TwipPainter p(&pic->canvas);
    // Aliased: an XOR pen only cancels itself on exactly the same pixels.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.pen(Qt::white, 3);
    if (oldX > 0)
        p.drawLine(QPoint(c, c), QPoint(oldX, oldY));
    if (tip)
        p.drawLine(QPoint(c, c), QPoint(tip->x, tip->y));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c, c), 100, 100);
}

bool GaugesView::drawingShown() const { return PanelVisible() && isVisible(); }

void GaugesView::refresh(const ReadingTexts& texts)
{
    const bool draw = drawingShown();
    for (int i = 0; i < gauge::kGaugeCount; ++i) {
        const QString& text = texts[i];
        QLineEdit* box = PicMon[i]->value;
        if (box->text() != text)
            box->setText(text);
        if (!draw)
            continue;
        // A text that does not read as a number leaves the needle alone.
        if (const auto angle = gauge::NeedleAngle(text, Gauges[i]))
            DrawNeedle(i, *angle);
    }
}

QLabel* GaugesView::titleLabel(int dial) const { return PicName.at(dial); }

QString GaugesView::valueText(int dial) const { return PicMon.at(dial)->value->text(); }

const QImage& GaugesView::dialImage(int dial) const
{
    const_cast<GaugesView*>(this)->ensureDrawn(dial);  // a picture asked for is drawn
    return PicMon.at(dial)->canvas;
}

}  // namespace ups
