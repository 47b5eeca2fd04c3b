// The data viewer's chart: the month's readings against time in four panes
// (voltages, load, battery, temperature), utility failures shaded, zoom to a
// day, a week or the month, and the values under the pointer.
#pragma once

#include "records/chartdata.h"

#include <QWidget>
#include <array>
#include <functional>

class QButtonGroup;
class QScrollBar;

namespace ups {

class ChartPlot;

class ReadingsChart : public QWidget {
public:
    enum class Zoom { Day, Week, Month };

    // Texts in the current language: pane titles, series names (in
    // ChartSeries order), the shading's name, the empty chart's text.
    struct Texts {
        std::array<QString, 4> panes;
        std::array<QString, kChartSeries> series;
        QString outage, noData, day, week, month;
    };

    explicit ReadingsChart(const Texts& texts, QWidget* parent = nullptr);

    void setData(ChartData data, std::vector<Outage> outages);
    void setZoom(Zoom z);
    // Day around `seconds` from the month, a week's days, the day itself.
    void zoomInAt(int64_t seconds);
    Zoom zoom() const { return zoom_; }
    // The shown span in chart seconds.
    int64_t viewFrom() const;
    int64_t viewTo() const;
    ChartPlot* plot() const { return plot_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void updateScroll();
    // Ctrl+wheel: to `to`, keeping the moment at the plot's x where it is.
    void zoomAround(Zoom to, int x);

    Zoom zoom_ = Zoom::Month;
    ChartPlot* plot_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QButtonGroup* zoomButtons_ = nullptr;
};

class ChartPlot : public QWidget {
public:
    explicit ChartPlot(const ReadingsChart::Texts& texts, QWidget* parent = nullptr);

    void setData(ChartData data, std::vector<Outage> outages);
    const ChartData& data() const { return data_; }
    void setView(int64_t from, int64_t to);
    int64_t from() const { return from_; }
    int64_t to() const { return to_; }
    // A double click asks for a closer look at this moment.
    std::function<void(int64_t seconds)> onZoomIn;
    // The text shown for the pointer at x (empty when no sample is near).
    QString valuesAt(int x) const;
    QRect plotArea(int pane) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;

private:
    int64_t secondsAt(int x) const;
    int xAt(int64_t seconds) const;
    int plotLeft() const;
    int plotRight() const;

    ReadingsChart::Texts texts_;
    ChartData data_;
    std::vector<Outage> outages_;
    int64_t from_ = 0, to_ = 86400;
    int hoverX_ = -1;
};

}  // namespace ups
