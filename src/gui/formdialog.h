// A modal window of the program: fixed border without minimise and maximise,
// laid out to fit its captions in either language, centred with the
// program's icon when it first shows.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QLineEdit;

namespace ups {

class FormDialog : public QDialog {
public:
    FormDialog(QWidget* parent, const QString& title);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool placed_ = false;
};

// Runs a dialog modally and frees it afterwards. Closing every window (an
// exit, hiding the panel) may free it while it is open, so it is held by a
// guarded pointer. Returns the dialog's result.
template <class D, class... Args>
int ExecDialog(Args&&... args)
{
    QPointer<D> d = new D(std::forward<Args>(args)...);
    const int result = d->exec();
    delete d.data();
    return result;
}

// Names a control after its row in the caption tables.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Keeps a box to `rule` (text -> the text it may hold): text the program
// sets at once, typed text when the person leaves the box or at OK
// (SettleBoxes), never while they type.
// With `why`, a change the rule makes to typed text is explained (SayWhy).
void KeepTo(QLineEdit* box, std::function<QString(const QString&)> rule, const QString& why = QString());

// Applies the rules of every kept box in `window`; an OK runs it first.
void SettleBoxes(QWidget* window);

// F1 in `window` opens the manual at the page about it (by its objectName;
// the contents for a window the manual has no page for).
void AddHelpKey(QWidget* window);
QString HelpPageOf(const QString& windowName);

// Asks before something that cannot be undone: Yes and No (captions given),
// No the default and Escape. True for Yes.
bool AskDefaultNo(QWidget* parent, const QString& title, const QString& question, const QString& yes,
                  const QString& no);

// Says why a box did not take what was typed: in its tool tip, shown at the
// box at once, and kept there.
void SayWhy(QWidget* box, const QString& why);

// Closes every open dialog as its Cancel would (modal ones return from
// their exec); their openers free them.
void CloseDialogs();

}  // namespace ups
