// "Broadcast": whether alerts are mailed, to whom, the seven texts, and how
// the mail server is reached.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ups {

class SetBroad : public QDialog {
public:
    explicit SetBroad(QWidget* parent = nullptr);

    QCheckBox* Check1;
    std::array<QLineEdit*, 8> Text{};  // 0 recipient, 1..7 the message texts
    QLineEdit* Server;
    QLineEdit* Port;
    QComboBox* Security;
    QLineEdit* From;
    QLineEdit* User;
    QLineEdit* Password;
    QPushButton* Command1;  // Send test mail
    QPushButton* Command2;  // OK
    QPushButton* Command3;  // Cancel
    QLabel* Status;         // where the password went, the server's answer

    // Ticked: every box editable; else read-only in the button-face colour.
    void applyCheck();
    // OK: writes the settings and reloads the configuration, then closes
    // (once the password, if one was typed, is stored).
    void save();
    void sendTest();

private:
    QString caption(const char* control) const;
    // Why mail could not go with the first box it could not go with, in the
    // current language (that box in `box`); empty when every box will do.
    QString badField(QLineEdit** box) const;
    void readSettings();
    bool storing_ = false;
};

// Opens the dialog (modal, one at a time) over `parent`.
void ShowBroadcastDialog(QWidget* parent);
// Closes it and anything it left open; part of closing all secondary windows.
void CloseBroadcastWindows();

}  // namespace ups
