// The monitor panel window.
#pragma once

#include <QWidget>

namespace ups {

class UpsData : public QWidget {
public:
    explicit UpsData(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* e) override;
};

}  // namespace ups
