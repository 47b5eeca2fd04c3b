// The PowerMonitor view: the power-flow diagram.
#pragma once

#include "panel/flowmath.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class QLabel;

namespace ups {

class DiagramView : public QWidget {
public:
    explicit DiagramView(QWidget* parent = nullptr);
    // The slow refresh (every eleventh panel tick): pictures, bars, labels;
    // the run time label shows `runSeconds` in whole minutes.
    void updateDiagram(int32_t runSeconds);
    // Every panel tick: moves the flow lines.
    void animateFlows();

    // The view title; the panel writes it in the current language.
    QLabel* titleLabel() const { return Label18; }

    // What a block shows: 1 Image1 (input filter) .. 4 Image4 (inverter);
    // the number of its picture in the image list.
    int blockImage(int block) const { return blockImage_.at(block - 1); }
    bool batteryShown() const;
    QString labelText(int label) const;                                  // 19..22
    flow::Bar bar(int bar) const { return bars_.at(bar == 8 ? 0 : 1); }  // 8 or 9, twips
    int32_t flowPhase(int line) const { return FlowPhase.at(line); }
    // The view's drawing: background and flow lines, without the controls,
    // at the device pixel ratio of the screen the view is on; drawn once
    // the view has been shown.
    const QImage& drawing() const { return drawing_; }
    // A block's picture as shown (1..4), at the same ratio.
    QPixmap blockPicture(int block) const;
    QPixmap batteryPicture() const;
    // Times the drawing was cleared since start.
    int clears() const { return clears_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool drawingShown() const;
    // Draws the pictures again when the screen's pixel ratio has changed.
    void matchRatio();
    void setBlock(int block, int image);
    void setBar(int index, float volts);
    void clearOnce(int state);
    void StepFlow(int line);
    void drawPass(int line, const QColor& colour);

    std::array<int32_t, flow::kFlowLineCount> FlowPhase{};
    std::array<bool, 9> FlowCleared{};
    std::array<bool, 9> DiagramSet{};
    flow::DashState dash_;

    qreal ratio_ = 0;
    QImage background_;
    QImage drawing_;
    std::vector<flow::Stroke> strokes_;
    int clears_ = 0;
    std::array<flow::Bar, 2> bars_{};

    QLabel* Label18 = nullptr;
    std::array<QLabel*, 4> blocks_{};
    std::array<int, 4> blockImage_{};
    std::array<QPixmap, 9> images_{};  // the image list, 1..8, per block place
    QLabel* Image5 = nullptr;
    QWidget* Picture8 = nullptr;
    QWidget* Picture9 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
};

}  // namespace ups
