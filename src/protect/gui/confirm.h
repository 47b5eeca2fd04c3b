#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;

namespace ups {

// Answer of the confirmation: 0 none (closed by its frame), 1 YES, 2 CANCEL.
extern int16_t ConfirmResult;

// "Do you want to shutdown the computer?" with YES and CANCEL.
class ConfirmDialog : public QDialog {
public:
    explicit ConfirmDialog(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool cuePlayed_ = false;
};

// "Shutdown Server Now": asks for confirmation, then runs the shutdown sequence.
void ShowShutdownConfirm(QWidget* parent = nullptr);

}  // namespace ups
