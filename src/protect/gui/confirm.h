#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;

namespace ups {

// "Do you want to shutdown the computer?" with YES and CANCEL.
class ConfirmDialog : public QDialog {
public:
    explicit ConfirmDialog(QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    // 0 none (closed by its frame), 1 YES, 2 CANCEL.
    int16_t answer() const { return answer_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool cuePlayed_ = false;
    int16_t answer_ = 0;
};

// "Shutdown Server Now": asks for confirmation, then runs the shutdown
// sequence. Returns the answer as ConfirmDialog::answer().
int16_t ShowShutdownConfirm(QWidget* parent = nullptr);

}  // namespace ups
