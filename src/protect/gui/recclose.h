// "Record Save": the applications the closing helper closed at the last
// shutdown and the files it saved their work as, row by row.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace ups {

class RecClose : public QDialog {
public:
    explicit RecClose(QWidget* parent = nullptr);

    QLabel* Label1;
    QListWidget* List1;  // closed applications
    QLabel* Label2;
    QListWidget* List2;     // saved files
    QPushButton* Command5;  // Clear
    QPushButton* Command1;  // Cancel

    void FillClosedLists();

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// Shown modally, from the panel's menu and at start-up.
void ShowRecClose(QWidget* parent);

}  // namespace ups
