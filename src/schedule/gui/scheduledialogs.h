// The schedule editor: the schedule window lists the stored tasks and
// collects changes, the task window makes one new entry, the calendar picks
// a date. Power.INI changes only on the schedule window's OK.
#pragma once

#include "gui/formdialog.h"

#include <QStringList>

class QCalendarWidget;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace ups {

class SetShedule : public FormDialog {
public:
    explicit SetShedule(QWidget* parent = nullptr);

    QPushButton* Command6;                        // "<<"
    QLineEdit* Text1;                             // the date of new tasks
    QPushButton* Command7;                        // ">>"
    QPushButton* Command2;                        // View Date
    QListWidget* List1;                           // one row per task; each row holds its entry too
    QPushButton *Command3, *Command4, *Command8;  // Add, Remove, Del All
    QPushButton *Command5, *Command1;             // OK, Cancel

    // The entries of the rows, blank rows included, top first.
    QStringList List2() const;
    // A new entry at the top, with its row.
    void insertTask(const QString& entry);

private:
    void add();
    void viewDate();
    void ok();
    qsizetype stored_ = 0;  // entries read from the file
};

class SetTask : public FormDialog {
public:
    // `date` is the schedule window's date box.
    SetTask(QWidget* parent, const QString& date);

    QTimeEdit* Text1;  // time
    QRadioButton *Option1, *Option2, *Option3, *Option4, *Option5;
    QLineEdit* Text2;  // minutes of Option5
    QRadioButton *Option6, *Option7, *Option8, *Option9;
    QPushButton *Command5, *Command1;  // OK, Cancel

    // The entry made by OK.
    QString entry() const { return entry_; }

private:
    void ok();
    QString date_;
    QString entry_;
};

class ViewDate : public FormDialog {
public:
    explicit ViewDate(QWidget* parent = nullptr);

    QCalendarWidget* Calendar1;
    QPushButton *Command1, *Command2;  // Select, Cancel
};

// The Configuration menu's Shedule item.
void ShowSchedule(QWidget* parent);

}  // namespace ups
