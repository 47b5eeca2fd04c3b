// The three settings dialogs of the Configuration menu. Each shows the
// stored values, keeps its boxes to usable values while the user types, and
// on OK writes its keys and reloads the configuration; Cancel writes nothing.
#pragma once

#include "gui/formdialog.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ups {

// General Setting: model, port, record interval, language, pop-ups.
class SetGeneral : public FormDialog {
public:
    explicit SetGeneral(QWidget* parent = nullptr);
    QComboBox *Combo1, *Combo2, *Combo3, *Combo4;
    QCheckBox *Check1, *Check2;        // pop-up warnings, desktop notifications
    QPushButton* Command1;             // send test notification
    QComboBox* Combo5;                 // device behind the port: path as item data, or typed
    QPushButton* Command4;             // Test connection
    QPushButton* Command5;             // Detect; Cancel while it runs
    QLabel* Label7;                    // what the test found
    QPushButton *Command2, *Command3;  // OK, Cancel
    // [Remote]: shown while the port is the network.
    QLineEdit *TextServer, *TextUps, *TextUser, *TextPassword;
    QComboBox* ComboRole;  // item data: the stored word

    // The device a test or OK uses: the picked or typed one, else the port's own.
    QString chosenDevice() const;
    // The picked or typed device; empty for the port's own.
    QString pickedDevice() const;

private:
    void ok();
    void testConnection();
    void detect();
    void detected(const struct DetectResult& r);
    void pickDevice(int index);
    void buildRemoteRows(QGridLayout* grid);
    bool saveRemote();
    class PortTest* test_ = nullptr;
    class Detector* detector_ = nullptr;
    QString storedPort_;  // kept as it stands when OK comes without a change
};

// Shutdown Parameter: the four delays in minutes.
class SetShutPara : public FormDialog {
public:
    explicit SetShutPara(QWidget* parent = nullptr);
    QLineEdit *Text1, *Text2, *Text3, *Text4;
    QLineEdit* Text5;  // Runtime Left: empty for off
    QPushButton *Command2, *Command3;

private:
    void ok();
    bool runtimeLeftStored_ = false;
};

// Shutdown Setting: the steps of the shutdown sequence and the command file.
class SetShutSeq : public FormDialog {
public:
    explicit SetShutSeq(QWidget* parent = nullptr);
    QCheckBox *Check1, *Check2, *Check3, *Check4, *Check5;
    QPushButton* Command1;  // "....": picks the command file
    QLineEdit* Text1;
    QComboBox* Combo1;  // power off or hibernate, when the system is shut down
    QPushButton *Command2, *Command3;

private:
    void browse();
    void ok();
    void checked(const QString& problem);
};

// Open the dialog modally (the Configuration menu's items).
void ShowGeneralSettings(QWidget* parent);
void ShowShutdownParameters(QWidget* parent);
void ShowShutdownSetting(QWidget* parent);

}  // namespace ups
