// The Circle view: six dial gauges.
#pragma once

#include "panel/gaugemath.h"
#include "panel/panelmodel.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;

namespace ups {

class DialPicture;

class GaugesView : public QWidget {
public:
    explicit GaugesView(QWidget* parent = nullptr);
    // The slow refresh (every eleventh panel tick): value boxes always, the
    // needles only while this view and the panel are shown. The panel passes
    // the texts it has already made for its Data view.
    void refresh(const ReadingTexts& texts);
    void refresh() { refresh(CurrentReadingTexts()); }

    // Needles at angle 0; run once by the constructor. The faces and
    // scales are drawn when a dial is first wanted.
    void InitGauges();
    void DrawDialFace(int dial);
    // Arc over the scale from `from` to `to`; kind 1 red, 2 yellow, 3 green.
    void DrawDialArc(int dial, int32_t from, int32_t to, int kind);
    void DrawNeedle(int dial, int32_t angle);

    // The dial titles; the panel writes them in the current language.
    QLabel* titleLabel(int dial) const;

    const gauge::GaugeRecord& gauge(int dial) const { return Gauges.at(dial); }
    QString valueText(int dial) const;
    // Needles actually drawn on a dial since start.
    int needleDraws(int dial) const { return needleDraws_.at(dial); }
    const QImage& dialImage(int dial) const;

private:
    friend class DialPicture;
    bool drawingShown() const;
    // Draws the dials again when the screen's pixel ratio has changed.
    void matchRatio();
    void ensureDrawn(int dial);
    // One XOR stroke of the needle from the centre to (oldX, oldY) (none if
    // oldX is 0), one to `tip` if given, then the hub.
    void drawNeedleAt(int dial, int32_t oldX, int32_t oldY, std::optional<gauge::TwipPoint> tip = {});

    std::array<gauge::GaugeRecord, gauge::kGaugeCount> Gauges{};
    std::array<DialPicture*, gauge::kGaugeCount> PicMon{};
    std::array<QLabel*, gauge::kGaugeCount> PicName{};
    std::array<int, gauge::kGaugeCount> needleDraws_{};
};

}  // namespace ups
