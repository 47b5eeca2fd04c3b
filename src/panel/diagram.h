// The PowerMonitor view: the power-flow diagram.
#pragma once

#include <QWidget>

namespace ups {

class DiagramView : public QWidget {
public:
    explicit DiagramView(QWidget* parent = nullptr);
    // The slow refresh (every eleventh panel tick): pictures, bars, labels.
    void updateDiagram();
    // Every panel tick: moves the flow lines.
    void animateFlows();
};

}  // namespace ups
