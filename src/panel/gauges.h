// The Circle view: six dial gauges.
#pragma once

#include <QWidget>

namespace ups {

class GaugesView : public QWidget {
public:
    explicit GaugesView(QWidget* parent = nullptr);
    // The slow refresh (every eleventh panel tick) while the view is shown.
    void refresh();
};

}  // namespace ups
