// "About Monitor": the program's name, version and the maker's texts.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace ups {

class FrmAbout : public QDialog {
public:
    explicit FrmAbout(QWidget* parent = nullptr);
    ~FrmAbout() override;

    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Shown modally, from the panel's Help menu and the tray; does nothing while
// it is open already.
void OpenAbout(QWidget* parent);

}  // namespace ups
