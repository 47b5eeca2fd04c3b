/*
 * Draws a month of readings against chart seconds in four stacked panes and wraps that plot with
 * zoom buttons and a scroll bar. ChartPlot holds the data, the outages and the shown span [from_,
 * to_]. On each paint it reduces every series to one column per pixel, derives a value scale per
 * pane from those columns, and draws outage shading, grids, lines and the hover readout.
 * ReadingsChart decides the span: setZoom, zoomInAt and zoomAround each pick a window, clamp it
 * inside the month, call setView, then updateScroll. The scroll bar counts minutes, so moving it
 * shifts the start and keeps the width, while the event filter turns wheel and keys on the plot
 * into scroll or zoom steps.
 */
#include "records/gui/readingschart.h"

#include "gui/formtools.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace ups {

namespace {

// kPanes must match the four pane titles in Texts, and every entry of kPaneOf must stay below it.
constexpr int kPanes = 4;
constexpr int kLegendH = 24;
constexpr int kAxisH = 20;
constexpr int kPaneGap = 6;
constexpr int kLeft = 52;
constexpr int kRight = 12;

// Which pane draws each series (ChartSeries order).
constexpr int kPaneOf[kChartSeries] = {0, 0, 1, 2, 3};

// `s` is a series index in ChartSeries order, from 0 to kChartSeries - 1, and the same colour
// serves the legend and the line.
const QColor& seriesColour(int s)
{
    static const QColor colours[kChartSeries] = {QColor(0x1f, 0x5f, 0xb4), QColor(0x2c, 0xa0, 0x2c),
                                                 QColor(0xe0, 0x7b, 0x0e), QColor(0x84, 0x4f, 0xbd),
                                                 QColor(0xc6, 0x28, 0x28)};
    return colours[s];
}
// The low alpha keeps the shading faint over the pane background, and the grid and lines are drawn
// on top of it.
const QColor kOutage(230, 60, 60, 55);

// A round step giving about four grid lines over [lo, hi].
struct Scale {
    double lo, hi, step;
};
// For example, 210..245 gives raw 8.75 and step 10, so the scale is 210..250; a flat 230..230 is
// padded by 11.5 to 218.5..241.5 and also ends as 210..250 in steps of 10.
Scale niceScale(double lo, double hi)
{
    // An equal pair, or NaN, would give a zero range and log10 of zero, so it is first padded by
    // 5% of its size, with at least 1 on each side.
    if (!(hi > lo)) {
        const double pad = std::max(1.0, std::abs(lo) * 0.05);
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / 4;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
    // The bounds are snapped outward to whole steps so grid lines fall on round values.
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

// Four significant digits read at a glance (226.3 V, 13.7 V, 42.88 %).
QString reading(float v) { return QString::number(static_cast<double>(v), 'g', 4); }

}  // namespace

// ---------------------------------------------------------------------

ChartPlot::ChartPlot(const ReadingsChart::Texts& texts, QWidget* parent) : QWidget(parent), texts_(texts)
{
    // Without tracking, mouseMoveEvent would fire only while a button is held, and the hover line
    // would not follow the pointer.
    setMouseTracking(true);
    // paintEvent fills the whole rect white first, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 260);
    setFont(CaptionFont(12));
}

// The view is left unchanged here; ReadingsChart::setData follows with setZoom to place it on the
// new data.
void ChartPlot::setData(ChartData data, std::vector<Outage> outages)
{
    data_ = std::move(data);
    outages_ = std::move(outages);
    update();
}

void ChartPlot::setView(int64_t from, int64_t to)
{
    from_ = from;
    // A span of at least 60 seconds keeps the divisions in secondsAt and xAt off zero and turns a
    // reversed span into a forward one.
    to_ = std::max(to, from + 60);
    update();
}

int ChartPlot::plotLeft() const { return kLeft; }
// The plot is at least one pixel wide, even when the widget is narrower than its margins.
int ChartPlot::plotRight() const { return std::max(kLeft + 1, width() - kRight); }

QRect ChartPlot::plotArea(int pane) const
{
    // Each pane has its title on a line of its own above it.
    const int title = QFontMetrics(font()).height() + 2;
    const int top = kLegendH;
    const int bottom = height() - kAxisH;
    // Each slot is an equal share of the height between legend and axis after the three gaps, and
    // never less than title + 10. For example, a height of 500 with a 16 px title gives (456 - 18)
    // / 4 = 109, so the drawing area is 93 px high.
    const int slot = std::max(10 + title, (bottom - top - (kPanes - 1) * kPaneGap) / kPanes);
    return QRect(plotLeft(), top + pane * (slot + kPaneGap) + title, plotRight() - plotLeft(), slot - title);
}

int64_t ChartPlot::secondsAt(int x) const
{
    const int w = plotRight() - plotLeft();
    // This maps x linearly, so plotLeft gives from_ and plotRight gives to_; the product is formed
    // in 64 bits before dividing.
    return from_ + (static_cast<int64_t>(x - plotLeft()) * (to_ - from_)) / std::max(w, 1);
}

int ChartPlot::xAt(int64_t s) const
{
    const int w = plotRight() - plotLeft();
    // This is the inverse of secondsAt, and moments before from_ land left of the plot.
    return plotLeft() + static_cast<int>((s - from_) * w / std::max<int64_t>(to_ - from_, 1));
}

QString ChartPlot::valuesAt(int x) const
{
    if (x < plotLeft() || x >= plotRight() || data_.empty())
        return {};
    const int w = plotRight() - plotLeft();
    // The snap distance is the larger of half the sample gap and three pixels' worth of seconds.
    // For example, a 31-day span over 800 px makes a pixel 3348 s, so samples up to 10044 s away
    // still count.
    const int64_t perPixel = (to_ - from_) / std::max(w, 1);
    const int i = NearestSample(data_.t, secondsAt(x), std::max<int64_t>(data_.gapSeconds / 2, 3 * perPixel));
    if (i < 0)
        return {};
    // ChartMoment turns the month plus chart seconds into a date and time for the readout.
    const QDateTime at = ChartMoment(data_.month, data_.t[i]);
    QString text = at.toString(QStringLiteral("yyyy-M-d HH:mm:ss"));
    for (int s = 0; s < kChartSeries; ++s)
        text += QStringLiteral("\n%1  %2").arg(texts_.series[s], reading(data_.v[s][i]));
    return text;
}

void ChartPlot::mouseMoveEvent(QMouseEvent* e)
{
    // Only the position is stored; paintEvent draws the line and readout from it.
    hoverX_ = e->position().toPoint().x();
    update();
}

void ChartPlot::mouseDoubleClickEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x();
    // When onZoomIn is not set, double clicks do nothing.
    if (onZoomIn && x >= plotLeft() && x < plotRight())
        onZoomIn(secondsAt(x));
}

void ChartPlot::leaveEvent(QEvent*)
{
    // -1 lies left of plotLeft, so paintEvent skips the hover line.
    hoverX_ = -1;
    update();
}

void ChartPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    const QColor grid(0xe2, 0xe2, 0xe2);
    const QColor ink(0x30, 0x30, 0x30);
    const int w = plotRight() - plotLeft();
    // Too narrow to plot: the widget stays blank white.
    if (w <= 1)
        return;

    // Legend: the series and the shading.
    int lx = plotLeft();
    // Each call draws one legend entry at lx and advances lx past it. `block` selects a square for
    // the shading and a short bar for a line series.
    auto legend = [&](const QColor& c, const QString& name, bool block) {
        const int y = kLegendH / 2;
        if (block)
            p.fillRect(lx, y - 5, 14, 10, c);
        else
            p.fillRect(lx, y - 1, 14, 3, c);
        p.setPen(ink);
        p.drawText(lx + 18, y - fm.height() / 2, fm.horizontalAdvance(name) + 2, fm.height(), Qt::AlignVCenter, name);
        lx += 18 + fm.horizontalAdvance(name) + 14;
    };
    for (int s = 0; s < kChartSeries; ++s)
        legend(seriesColour(s), texts_.series[s], false);
    legend(kOutage, texts_.outage, true);

    // Time grid: a round step wide enough for its labels.
    const int64_t span = to_ - from_;
    static constexpr int64_t kSteps[] = {3600, 7200, 10800, 21600, 43200, 86400, 172800, 345600, 604800};
    const int labelRoom = fm.horizontalAdvance(QStringLiteral("00-00")) + 24;
    // This takes the smallest step whose pixel width fits a label, or the largest step if none
    // fits. For example, a week over 800 px gives 43200 s → 57 px, which is too small when
    // labelRoom is 60, so 86400 s → 114 px is chosen.
    int64_t step = kSteps[std::size(kSteps) - 1];
    for (int64_t s : kSteps)
        if (s * w / std::max<int64_t>(span, 1) >= labelRoom) {
            step = s;
            break;
        }
    std::vector<int64_t> ticks;
    // The first tick is from_ rounded up to a whole step.
    for (int64_t t = (from_ + step - 1) / step * step; t <= to_; t += step)
        ticks.push_back(t);

    const int axisY = plotArea(kPanes - 1).bottom() + 2;
    p.setPen(ink);
    for (int64_t t : ticks) {
        const QDateTime at = ChartMoment(data_.month.isValid() ? data_.month : QDate(2000, 1, 1), t);
        // Ticks on a whole day are labelled with the date instead of the time.
        const bool midnight = t % 86400 == 0;
        const QString label = midnight ? at.toString(QStringLiteral("M-d")) : at.toString(QStringLiteral("HH:mm"));
        const int x = xAt(t);
        const int lw = fm.horizontalAdvance(label);
        // The label is centred on its tick but clamped to stay inside the widget.
        p.drawText(std::clamp(x - lw / 2, 0, width() - lw), axisY, lw, kAxisH, Qt::AlignCenter, label);
    }

    for (int pane = 0; pane < kPanes; ++pane) {
        const QRect area = plotArea(pane);
        p.fillRect(area, QColor(0xfb, 0xfb, 0xfb));
        // Failures first, under the lines.
        for (const Outage& o : outages_) {
            // Outages wholly outside the view are skipped.
            if (o.to < from_ || o.from > to_)
                continue;
            const int x0 = std::max(area.left(), xAt(o.from));
            // Clipped to the pane and at least one pixel wide, so even a brief failure shows.
            const int x1 = std::min(area.right(), std::max(xAt(o.to), x0 + 1));
            p.fillRect(QRect(QPoint(x0, area.top()), QPoint(x1, area.bottom())), kOutage);
        }
        p.setPen(grid);
        for (int64_t t : ticks)
            p.drawLine(xAt(t), area.top(), xAt(t), area.bottom());

        // Reduce each series of the pane to the pixel columns once.
        std::vector<int> series;
        for (int s = 0; s < kChartSeries; ++s)
            if (kPaneOf[s] == pane)
                series.push_back(s);
        // The columns are kept for drawing, and lo and hi span only columns that hold samples,
        // across all series in this pane.
        std::vector<std::vector<ChartColumn>> cols;
        double lo = 1e30, hi = -1e30;
        for (int s : series) {
            cols.push_back(ReduceToColumns(data_.t, data_.v[s], from_, to_, w));
            for (const ChartColumn& c : cols.back())
                if (c.any) {
                    lo = std::min(lo, static_cast<double>(c.min));
                    hi = std::max(hi, static_cast<double>(c.max));
                }
        }
        // With no sample in view, the scale becomes 0..0, which niceScale pads to -1..1.
        if (lo > hi)
            lo = hi = 0;
        const Scale sc = niceScale(lo, hi);
        auto yAt = [&](double v) {
            // sc.lo maps to the pane bottom and sc.hi to its top row; the 1e-9 floor guards a zero
            // range.
            return area.bottom() - (v - sc.lo) * (area.height() - 1) / std::max(sc.hi - sc.lo, 1e-9);
        };
        // Labels are placed bottom-up, and lastLabel holds the top of the last one drawn.
        int lastLabel = INT_MAX;
        // The half-step slack keeps rounding error from dropping the top grid line.
        for (double v = sc.lo; v <= sc.hi + sc.step / 2; v += sc.step) {
            const int y = static_cast<int>(std::lround(yAt(v)));
            p.setPen(grid);
            p.drawLine(area.left(), y, area.right(), y);
            p.setPen(ink);
            const QString label = QString::number(v, 'g', 6);
            // Kept inside the pane, so neighbouring panes' labels never meet.
            const int ly = std::clamp(y - fm.height() / 2, area.top() - 2, area.bottom() + 2 - fm.height());
            if (ly + fm.height() > lastLabel)
                continue;  // no room between its neighbours
            lastLabel = ly;
            p.drawText(0, ly, kLeft - 6, fm.height(), Qt::AlignRight | Qt::AlignVCenter, label);
        }

        for (size_t k = 0; k < series.size(); ++k) {
            const std::vector<ChartColumn>& cs = cols[k];
            QList<QLineF> lines;
            lines.reserve(static_cast<qsizetype>(cs.size()) * 2);
            int prev = -1;
            for (int i = 0; i < w; ++i) {
                const ChartColumn& c = cs[static_cast<size_t>(i)];
                if (!c.any)
                    continue;
                const double x = area.left() + i + 0.5;
                // The previous column's last value joins this column's first value only when the
                // time between them is within gapSeconds, so longer gaps show as breaks.
                if (prev >= 0 && c.firstT - cs[static_cast<size_t>(prev)].lastT <= data_.gapSeconds)
                    lines.append(
                        QLineF(area.left() + prev + 0.5, yAt(cs[static_cast<size_t>(prev)].last), x, yAt(c.first)));
                // Each column is a vertical stroke from its min to its max. A flat column is
                // nudged by 0.01 so the stroke still has length.
                lines.append(QLineF(x, yAt(c.min), x, yAt(c.max) - (c.min == c.max ? 0.01 : 0)));
                prev = i;
            }
            p.setPen(QPen(seriesColour(series[k]), 1.5));
            // Antialiasing is on only for series lines, so grid and frame stay crisp.
            p.setRenderHint(QPainter::Antialiasing, true);
            p.drawLines(lines);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        p.drawRect(area.adjusted(0, 0, -1, -1));
        const QString title = texts_.panes[static_cast<size_t>(pane)];
        p.setPen(ink);
        // The title goes in the line that plotArea reserves above each pane.
        p.drawText(QRect(area.left(), area.top() - fm.height() - 1, area.width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, title);
    }

    // The no-data text is drawn over the empty panes and spans all four.
    if (data_.empty()) {
        QFont big = font();
        big.setPixelSize(16);
        p.setFont(big);
        p.setPen(ink);
        p.drawText(QRect(plotLeft(), kLegendH, w, plotArea(kPanes - 1).bottom() - kLegendH), Qt::AlignCenter,
                   texts_.noData);
        // The widget font is restored so the hover text uses the usual size.
        p.setFont(font());
    }

    // What lies under the pointer.
    if (hoverX_ >= plotLeft() && hoverX_ < plotRight()) {
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1, Qt::DashLine));
        p.drawLine(hoverX_, plotArea(0).top(), hoverX_, plotArea(kPanes - 1).bottom());
        const QString text = valuesAt(hoverX_);
        if (!text.isEmpty()) {
            // The multi-line readout is measured, then padded by 6 px across and 4 px down.
            const QRect need = fm.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text).adjusted(-6, -4, 6, 4);
            QRect box(QPoint(hoverX_ + 12, plotArea(0).top() + 6), need.size());
            // The box flips to the pointer's left when it would pass the right edge.
            if (box.right() > width() - 2)
                box.moveRight(hoverX_ - 12);
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.setBrush(QColor(255, 255, 240, 235));
            p.drawRect(box);
            p.setPen(ink);
            p.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft, text);
        }
    }
}

// ---------------------------------------------------------------------

ReadingsChart::ReadingsChart(const Texts& texts, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout;
    zoomButtons_ = new QButtonGroup(this);
    // Button ids are the Zoom values as ints, so idClicked and button() map straight back to a
    // zoom.
    const std::pair<Zoom, QString> zooms[] = {{Zoom::Day, texts.day},
                                              {Zoom::Week, texts.week},
                                              {Zoom::Month, texts.month}};
    for (const auto& [z, name] : zooms) {
        auto* b = new QToolButton(this);
        b->setObjectName(z == Zoom::Day    ? QStringLiteral("ZoomDay")
                         : z == Zoom::Week ? QStringLiteral("ZoomWeek")
                                           : QStringLiteral("ZoomMonth"));
        b->setText(name);
        b->setFont(CaptionFont(13));
        b->setCheckable(true);
        b->setMinimumWidth(56);
        zoomButtons_->addButton(b, static_cast<int>(z));
        bar->addWidget(b);
    }
    bar->addStretch(1);
    layout->addLayout(bar);
    plot_ = new ChartPlot(texts, this);
    layout->addWidget(plot_, 1);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    layout->addWidget(scroll_);
    // A double click on the plot zooms one level in at that moment.
    plot_->onZoomIn = [this](int64_t s) { zoomInAt(s); };
    connect(zoomButtons_, &QButtonGroup::idClicked, this, [this](int id) { setZoom(static_cast<Zoom>(id)); });
    // The value is the view start in minutes, and the current window width is kept. updateScroll
    // blocks signals, so its own setValue does not come back here.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int minutes) {
        const int64_t from = int64_t{minutes} * 60;
        plot_->setView(from, from + (viewTo() - viewFrom()));
    });
    // The wheel and the arrow keys move along the month, Ctrl+wheel zooms.
    plot_->setFocusPolicy(Qt::WheelFocus);
    plot_->installEventFilter(this);
    // Before any data the month is invalid, so this shows a 31-day window from 0.
    setZoom(Zoom::Month);
}

bool ReadingsChart::eventFilter(QObject* o, QEvent* e)
{
    if (o != plot_)
        return QWidget::eventFilter(o, e);
    if (e->type() == QEvent::Wheel) {
        const auto* w = static_cast<QWheelEvent*>(e);
        // A notch is 120 units, so smaller deltas round to 0 and are swallowed without moving.
        const int notches = w->angleDelta().y() / 120;
        if (notches == 0)
            return true;
        if (w->modifiers() & Qt::ControlModifier) {
            const int x = w->position().toPoint().x();
            // Ctrl+wheel up goes one level closer and down one level wider; at either end it does
            // nothing.
            if (notches > 0 && zoom_ != Zoom::Day)
                zoomAround(zoom_ == Zoom::Month ? Zoom::Week : Zoom::Day, x);
            else if (notches < 0 && zoom_ != Zoom::Month)
                zoomAround(zoom_ == Zoom::Day ? Zoom::Week : Zoom::Month, x);
        } else {
            // Each notch is one singleStep, 60 minutes, and wheel up moves earlier.
            scroll_->setValue(scroll_->value() - notches * scroll_->singleStep());
        }
        // The wheel is always consumed, so it never scrolls a parent.
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(e)->key()) {
        // Triggered actions emit valueChanged, which moves the plot through the scroll lambda.
        case Qt::Key_Left: scroll_->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
        case Qt::Key_Right: scroll_->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
        case Qt::Key_PageUp: scroll_->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
        case Qt::Key_PageDown: scroll_->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(o, e);
}

int64_t ReadingsChart::viewFrom() const { return plot_->from(); }
int64_t ReadingsChart::viewTo() const { return plot_->to(); }

void ReadingsChart::setData(ChartData data, std::vector<Outage> outages)
{
    plot_->setData(std::move(data), std::move(outages));
    // Reapplying the zoom moves the view to the new data's latest day.
    setZoom(zoom_);
}

void ReadingsChart::setZoom(Zoom z)
{
    zoom_ = z;
    if (QAbstractButton* b = zoomButtons_->button(static_cast<int>(z)))
        b->setChecked(true);
    const ChartData& d = plot_->data();
    // Without a valid month, 31 days is assumed.
    const int64_t month = d.month.isValid() ? d.monthSeconds() : 31 * 86400;
    const int64_t window = z == Zoom::Day ? 86400 : z == Zoom::Week ? 7 * 86400 : month;
    // A closer look starts at the latest readings: the last day with any,
    // or the week that ends with it.
    const int64_t lastDay = d.empty() ? 0 : d.t.back() / 86400 * 86400;
    // For example, a last sample at 1000000 s gives lastDay 950400. The day view starts there, the
    // week view at 950400 + 86400 - 604800 = 432000, and the month view clamps to 0. The upper
    // bound keeps the window inside the month.
    const int64_t from = std::clamp<int64_t>(lastDay + 86400 - window, 0, std::max<int64_t>(month - window, 0));
    plot_->setView(from, from + window);
    updateScroll();
}

void ReadingsChart::zoomInAt(int64_t seconds)
{
    const ChartData& d = plot_->data();
    const int64_t month = d.month.isValid() ? d.monthSeconds() : 31 * 86400;
    // Month to its week (starting on that day's week boundary), week to the day.
    const Zoom to = zoom_ == Zoom::Month ? Zoom::Week : Zoom::Day;
    const int64_t window = to == Zoom::Day ? 86400 : 7 * 86400;
    const int64_t day = seconds / 86400 * 86400;
    const int64_t from =
        std::clamp<int64_t>(to == Zoom::Day ? day : day - 3 * 86400, 0, std::max<int64_t>(month - window, 0));
    zoom_ = to;
    if (QAbstractButton* b = zoomButtons_->button(static_cast<int>(to)))
        b->setChecked(true);
    plot_->setView(from, from + window);
    updateScroll();
}

void ReadingsChart::zoomAround(Zoom to, int x)
{
    const ChartData& d = plot_->data();
    const int64_t month = d.month.isValid() ? d.monthSeconds() : 31 * 86400;
    const int64_t window = to == Zoom::Day ? 86400 : to == Zoom::Week ? 7 * 86400 : month;
    // The moment under the pointer stays under it: the view grows or shrinks
    // around it in proportion.
    const QRect area = plot_->plotArea(0);
    const int64_t span = viewTo() - viewFrom();
    const int64_t offset = std::clamp<int64_t>(x - area.left(), 0, std::max(area.width(), 1));
    // For example, with a 800 px pane, a pointer 200 px in, and a month span of 2678400 s, the
    // moment is from + 669600. A week window then starts 200 × 604800 / 800 = 151200 s before it.
    const int64_t at = viewFrom() + offset * span / std::max(area.width(), 1);
    const int64_t from =
        std::clamp<int64_t>(at - offset * window / std::max(area.width(), 1), 0, std::max<int64_t>(month - window, 0));
    zoom_ = to;
    if (QAbstractButton* b = zoomButtons_->button(static_cast<int>(to)))
        b->setChecked(true);
    plot_->setView(from, from + window);
    updateScroll();
}

void ReadingsChart::updateScroll()
{
    const ChartData& d = plot_->data();
    const int64_t month = d.month.isValid() ? d.monthSeconds() : 31 * 86400;
    const int64_t window = viewTo() - viewFrom();
    // Blocking signals stops setValue from firing the valueChanged lambda and resetting the view
    // again.
    const QSignalBlocker quiet(scroll_);
    // The range is in minutes, so a month fits easily in an int.
    scroll_->setRange(0, static_cast<int>(std::max<int64_t>(month - window, 0) / 60));
    scroll_->setPageStep(static_cast<int>(window / 60));
    // One step is 60 minutes, moved by each arrow press and wheel notch.
    scroll_->setSingleStep(60);
    scroll_->setValue(static_cast<int>(viewFrom() / 60));
    // A window covering the whole month leaves nothing to scroll.
    scroll_->setEnabled(window < month);
}

}  // namespace ups
