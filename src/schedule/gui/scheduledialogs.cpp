/*
 * Builds the three schedule windows: the schedule list, the task window it opens to make one
 * entry, and the calendar it opens to pick a date. Each list row shows readable text, and the
 * item's UserRole data keeps the raw task entry. Remove and Del All blank rows instead of deleting
 * them, and OK saves only the rows that are not blank. Nothing is written until the schedule
 * window's OK, which saves through SaveTaskList with the count first read and then calls
 * LoadSchedule so the engine picks its next task from the new list. The task and calendar windows
 * are modal children, each created and deleted within one call.
 */
#include "schedule/gui/scheduledialogs.h"

#include "config/loadconfig.h"
#include "gui/formtools.h"
#include "lang/strings.h"
#include "link/network.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "schedule/scheduler.h"
#include "schedule/taskedit.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace ups {
namespace {

// A button whose caption is the window's English design caption (or
// `text` for the ones the tables leave alone). Only OK answers Enter.
QPushButton* button(QWidget* parent, CaptionWindow win, const char* name, const char* text = nullptr)
{
    auto* b =
        Named(new QPushButton(text ? QString::fromUtf8(text) : CaptionFor(win, QLatin1String(name), false), parent),
              name);
    // Without auto-default, a focused button does not take Enter, so Enter reaches only the button
    // that okCancel makes the default.
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout* okCancel(QPushButton* ok, QPushButton* cancel)
{
    // OK becomes the dialog's default button, so Enter anywhere in the window presses it.
    ok->setDefault(true);
    // Both buttons share one minimum width, and the stretch added before them pushes the pair to
    // the right edge.
    for (QPushButton* b : {ok, cancel})
        b->setMinimumWidth(Px(1215));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// A time editor whose field under the cursor is always selected after the
// cursor moves (Home, the arrows, a click, the focus coming in), so the
// digits typed replace that field and move on to the next: 2, 3, 3, 0 over
// 16:40 reads 23:30. Qt's own editor refuses a digit typed before a full
// field, so the cursor left at its start swallowed what was typed.
class TimeBox : public QTimeEdit {
public:
    using QTimeEdit::QTimeEdit;

protected:
    // The base handler moves the cursor first; only then is the field under it selected, so the
    // next digit typed overwrites it.
    void keyPressEvent(QKeyEvent* e) override
    {
        QTimeEdit::keyPressEvent(e);
        switch (e->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right: setSelectedSection(currentSection()); break;
        default: break;
        }
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QTimeEdit::focusInEvent(e);
        setSelectedSection(currentSection());
    }
    // A drag that selected text keeps its selection; a plain click selects the whole field under
    // the cursor.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QTimeEdit::mouseReleaseEvent(e);
        if (!lineEdit()->hasSelectedText())
            setSelectedSection(currentSection());
    }
};

// The row text is only for display; the entry rides along in UserRole, so List2 and ok return the
// stored form whatever text the row shows.
QListWidgetItem* taskItem(const QString& entry, const QString& row)
{
    auto* item = new QListWidgetItem(row);
    item->setData(Qt::UserRole, entry);
    return item;
}

}  // namespace

SetShedule::SetShedule(QWidget* parent) : FormDialog(parent, WindowTitle(CaptionWindow::Schedule))
{
    setObjectName(QStringLiteral("SetShedule"));
    constexpr CaptionWindow win = CaptionWindow::Schedule;
    Command6 = button(this, win, "Command6", "<<");
    Text1 = Named(new QLineEdit(this), "Text1");
    Text1->setFixedWidth(Px(1500));
    Command7 = button(this, win, "Command7", ">>");
    for (QPushButton* b : {Command6, Command7})
        b->setFixedWidth(std::max(Px(600), b->sizeHint().width()));
    Command2 = button(this, win, "Command2");
    List1 = Named(new QListWidget(this), "List1");
    List1->setMinimumSize(Px(7800), Px(3000));
    Command3 = button(this, win, "Command3");
    Command4 = button(this, win, "Command4");
    Command8 = button(this, win, "Command8");
    Command5 = button(this, win, "Command5");
    Command1 = button(this, win, "Command1");

    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(Command6);
    dateRow->addWidget(Text1);
    dateRow->addWidget(Command7);
    dateRow->addStretch();
    dateRow->addWidget(Command2);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {Command3, Command4, Command8}) {
        b->setMinimumWidth(Px(1215));
        side->addWidget(b);
    }
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(List1, 1);
    middle->addLayout(side);
    auto* top = new QVBoxLayout(this);
    top->addLayout(dateRow);
    top->addLayout(middle);
    top->addLayout(okCancel(Command5, Command1));

    // DateBoxRule puts today's date back whenever the box text is not a y-M-d date.
    KeepTo(Text1, [](const QString& text) { return DateBoxRule(text, clock::today()); });
    // StepDateBox moves a valid date one day back or forward; from an unreadable date it goes to
    // today instead.
    connect(Command6, &QPushButton::clicked, this,
            [this] { Text1->setText(StepDateBox(Text1->text(), -1, clock::today())); });
    connect(Command7, &QPushButton::clicked, this,
            [this] { Text1->setText(StepDateBox(Text1->text(), 1, clock::today())); });
    connect(Command2, &QPushButton::clicked, this, [this] { viewDate(); });
    connect(Command3, &QPushButton::clicked, this, [this] { add(); });
    connect(Command4, &QPushButton::clicked, this, [this] {
        // The row stays as a blank line until the window closes.
        const QList<QListWidgetItem*> picked = List1->selectedItems();
        for (QListWidgetItem* item : picked) {
            // Both the text and the entry are cleared: ok skips a row by its empty text, and List2
            // then reports an empty entry for it.
            item->setText(QString());
            item->setData(Qt::UserRole, QString());
        }
    });
    // Del All blanks every row the same way, so the list keeps its length until the window closes.
    connect(Command8, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < List1->count(); ++i) {
            List1->item(i)->setText(QString());
            List1->item(i)->setData(Qt::UserRole, QString());
        }
    });
    connect(Command5, &QPushButton::clicked, this, [this] { ok(); });
    // Cancel leaves Power.INI as it was, because all edits live only in the list.
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);

    ApplyCaptions(this, SetScheduleCaptions());
    // The date box starts at today, the date new tasks get unless it is changed.
    Text1->setText(TaskDateText(clock::today()));
    // In the stored order: OK without a change stores the list as it was.
    const QStringList tasks = ReadTaskList();
    // The count read is kept so that SaveTaskList can remove keys a shorter saved list no longer
    // uses.
    stored_ = tasks.size();
    for (const QString& e : tasks)
        List1->addItem(taskItem(e, LoadedTaskRow(e)));
    List1->setFocus();
}

// Rows are read top first; blanked rows give empty strings here, while ok leaves them out.
QStringList SetShedule::List2() const
{
    QStringList out;
    for (int i = 0; i < List1->count(); ++i)
        out << List1->item(i)->data(Qt::UserRole).toString();
    return out;
}

// The newest task goes on top; AddedTaskRow makes its text, or shows the entry itself if it is
// malformed.
void SetShedule::insertTask(const QString& entry) { List1->insertItem(0, taskItem(entry, AddedTaskRow(entry))); }

void SetShedule::add()
{
    SettleBoxes(this);
    // The QPointer becomes null if the dialog is destroyed while exec runs, so entry is read only
    // from a live dialog, and deleting null data does nothing.
    QPointer<SetTask> t = new SetTask(this, Text1->text());
    if (t->exec() == QDialog::Accepted && t)
        insertTask(t->entry());
    delete t.data();
}

void SetShedule::viewDate()
{
    QPointer<ViewDate> v = new ViewDate(this);
    if (v->exec() == QDialog::Accepted && v)
        Text1->setText(TaskDateText(v->Calendar1->selectedDate()));
    delete v.data();
}

void SetShedule::ok()
{
    SettleBoxes(this);
    QStringList entries;
    // Blank rows are dropped, so removed tasks vanish and the rest are renumbered from Task0 in
    // list order.
    for (int i = 0; i < List1->count(); ++i)
        if (!List1->item(i)->text().isEmpty())
            entries << List1->item(i)->data(Qt::UserRole).toString();
    // On a failed write the window stays open with its edits, so the user can try again or cancel.
    if (!SaveTaskList(entries, stored_)) {
        Ui().messageBox(QStringLiteral("UPS Monitor"),
                        PowerIniPath() + QStringLiteral(" cannot be written: the schedule is unchanged."), true);
        return;
    }
    // The engine rescans the saved file, so a changed list takes effect without waiting for a new
    // day.
    LoadSchedule();
    accept();
}

SetTask::SetTask(QWidget* parent, const QString& date)
    : FormDialog(parent, WindowTitle(CaptionWindow::Task)), date_(date)
{
    setObjectName(QStringLiteral("SetTask"));
    constexpr CaptionWindow win = CaptionWindow::Task;
    auto caption = [](const char* name) { return CaptionFor(win, QLatin1String(name), false); };
    auto* frame1 = Named(new QGroupBox(caption("Frame1"), this), "Frame1");
    auto* frame2 = Named(new QGroupBox(caption("Frame2"), this), "Frame2");
    // Each option is a child of its group box, so radio buttons exclude one another only within
    // their frame: one action and one frequency.
    auto option = [&](QGroupBox* frame, const char* name) {
        return Named(new QRadioButton(caption(name), frame), name);
    };

    auto* label1 = Named(new QLabel(caption("Label1"), frame1), "Label1");
    Text1 = Named(new TimeBox(frame1), "Text1");
    Text1->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    Text1->setMinimumWidth(Px(1200));
    label1->setBuddy(Text1);
    Option1 = option(frame1, "Option1");
    Option2 = option(frame1, "Option2");
    Option3 = option(frame1, "Option3");
    Option4 = option(frame1, "Option4");
    Option5 = option(frame1, "Option5");
    // Text2 starts at "1", the smallest self-test length an entry holds.
    Text2 = Named(new QLineEdit(QStringLiteral("1"), frame1), "Text2");
    Text2->setFixedWidth(Px(600));
    Text2->setToolTip(QStringLiteral("1 to 9"));
    auto* label2 = Named(new QLabel(caption("Label2"), frame1), "Label2");
    Option6 = option(frame2, "Option6");
    Option7 = option(frame2, "Option7");
    Option8 = option(frame2, "Option8");
    Option9 = option(frame2, "Option9");
    // Defaults are action D and frequency A, the same letters ok falls back to when nothing is
    // checked.
    Option4->setChecked(true);
    Option6->setChecked(true);
    if (OnNetwork()) {
        // The UPS takes its commands from the machine it is attached to:
        // only the computer's own shutdown can be scheduled here.
        const QString why = CaptionFor(CaptionWindow::Panel, QStringLiteral("NetworkNoCommands"), InChinese());
        for (QRadioButton* o : {Option1, Option3, Option4, Option5}) {
            o->setEnabled(false);
            o->setToolTip(why);
        }
        Text2->setEnabled(false);
        // Option2 is the one action left enabled, and ok maps it to action B.
        Option2->setChecked(true);
    }

    auto* actions = new QVBoxLayout(frame1);
    auto* time = new QHBoxLayout;
    time->addWidget(label1);
    time->addWidget(Text1);
    time->addStretch();
    actions->addLayout(time);
    for (QRadioButton* o : {Option1, Option2, Option3, Option4})
        actions->addWidget(o);
    auto* minutes = new QHBoxLayout;
    minutes->addWidget(Option5);
    minutes->addWidget(Text2);
    minutes->addWidget(label2);
    minutes->addStretch();
    actions->addLayout(minutes);
    auto* freqs = new QVBoxLayout(frame2);
    for (QRadioButton* o : {Option6, Option7, Option8, Option9})
        freqs->addWidget(o);
    freqs->addStretch();

    Command5 = Named(new QPushButton(caption("Command5"), this), "Command5");
    Command1 = Named(new QPushButton(caption("Command1"), this), "Command1");
    Command5->setAutoDefault(false);
    Command1->setAutoDefault(false);
    auto* frames = new QHBoxLayout;
    frames->addWidget(frame1, 1);
    frames->addWidget(frame2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(frames);
    top->addLayout(okCancel(Command5, Command1));

    // It never holds an impossible time, so the time rule always keeps it.
    Text1->setCurrentSection(QDateTimeEdit::HourSection);
    // MinutesBoxRule reduces the text to one digit from 1 to 9; the MinutesWhy caption is passed
    // alongside the rule.
    KeepTo(
        Text2, [](const QString& text) { return MinutesBoxRule(text); },
        CaptionFor(win, QStringLiteral("MinutesWhy"), InChinese()));
    connect(Command5, &QPushButton::clicked, this, [this] { ok(); });
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);

    ApplyCaptions(this, SetTaskCaptions());
    const QTime now = clock::timeOfDay();
    // Seconds are kept and milliseconds dropped, so the box starts at the current second.
    Text1->setTime(QTime(now.hour(), now.minute(), now.second()));
    Text1->setFocus();
    // The hour field starts selected, so typing a time begins with the hours.
    Text1->setSelectedSection(QDateTimeEdit::HourSection);
}

void SetTask::ok()
{
    SettleBoxes(this);
    // The index of the checked button picks the letter: Option1 to Option5 give A to E, and
    // Option6 to Option9 give A to D. With Option5 and Option7 checked, action is 'E' and freq
    // 'B'.
    const QRadioButton* actions[] = {Option1, Option2, Option3, Option4, Option5};
    const QRadioButton* freqs[] = {Option6, Option7, Option8, Option9};
    QChar action = QLatin1Char('D'), freq = QLatin1Char('A');
    for (int i = 0; i < 5; ++i)
        if (actions[i]->isChecked())
            action = QChar(u'A' + i);
    for (int i = 0; i < 4; ++i)
        if (freqs[i]->isChecked())
            freq = QChar(u'A' + i);
    // A minutes value of 9 or more is written back as 9, so the box shows the digit the entry
    // stores.
    if (action == QLatin1Char('E') && Text2->text().toInt() >= 9)
        Text2->setText(QStringLiteral("9"));
    // The time edit always holds a valid time, so TimeBoxRule returns its text unchanged. Action E
    // with 5 minutes, frequency B and 14:30:00 gives "E5B 14:30:00 " followed by the date passed
    // to the constructor.
    entry_ = MakeTaskEntry(action, Text2->text().toInt(), freq,
                           TimeBoxRule(Text1->time().toString(QStringLiteral("hh:mm:ss")), clock::timeOfDay()), date_);
    // Only accepts: the caller reads entry() afterwards, and nothing is written to Power.INI here.
    accept();
}

ViewDate::ViewDate(QWidget* parent) : FormDialog(parent, WindowTitle(CaptionWindow::Calendar))
{
    setObjectName(QStringLiteral("ViewDate"));
    constexpr CaptionWindow win = CaptionWindow::Calendar;
    Calendar1 = Named(new QCalendarWidget(this), "Calendar1");
    // Month and day names in the monitor's language, whatever the desktop's.
    Calendar1->setLocale(InEnglish() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                     : QLocale(QLocale::Chinese, QLocale::China));
    // The calendar opens on today, not on the date in the schedule window's box.
    Calendar1->setSelectedDate(clock::today());
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Command1 = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command1"), false), this), "Command1");
    Command2 = Named(new QPushButton(CaptionFor(win, QStringLiteral("Command2"), false), this), "Command2");
    Command1->setAutoDefault(false);
    Command2->setAutoDefault(false);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Calendar1);
    top->addLayout(okCancel(Command1, Command2));
    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // A double click or Enter on a day selects it, as the Select button does.
    connect(Calendar1, &QCalendarWidget::activated, this, &QDialog::accept);
    ApplyCaptions(this, SetCalendarCaptions());
    Calendar1->setFocus();
}

void ShowSchedule(QWidget* parent) { ExecDialog<SetShedule>(parent); }

}  // namespace ups
