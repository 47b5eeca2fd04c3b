#include "gui/formdialog.h"

#include "gui/formtools.h"
#include "platform/desktop.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

namespace ups {

FormDialog::FormDialog(QWidget* parent, const QString& title)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint)
{
    setWindowTitle(title);
    setModal(true);
    setFont(CaptionFont(12));
    AddHelpKey(this);
}

void FormDialog::showEvent(QShowEvent* e)
{
    if (!placed_) {
        placed_ = true;
        if (layout())
            layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
        SetFormIcon(this);
    }
    QDialog::showEvent(e);
}

void KeepTo(QLineEdit* box, std::function<QString(const QString&)> rule, const QString& why)
{
    QObject::connect(box, &QLineEdit::textChanged, box, [box, rule](const QString& text) {
        const QString kept = rule(text);
        if (kept != text)
            box->setText(kept);
    });
    // Only what a person typed is explained; the program's own settings
    // pass the rule silently.
    if (!why.isEmpty())
        QObject::connect(box, &QLineEdit::textEdited, box, [box, rule, why](const QString& text) {
            if (rule(text) != text)
                SayWhy(box, why);
        });
}

namespace {

struct HelpPage {
    const char* window;
    const char* page;
};
constexpr HelpPage kHelpPages[] = {
    {"SetGeneral", "settings.html"}, {"SetShutPara", "settings.html"}, {"SetShutSeq", "shutdown.html"},
    {"SetShedule", "schedule.html"}, {"SetTask", "schedule.html"},     {"ViewDate", "schedule.html"},
    {"SetBroad", "mail.html"},       {"RecClose", "shutdown.html"},    {"RecData", "logs.html"},
    {"RecEvent", "logs.html"},
};

}  // namespace

QString HelpPageOf(const QString& windowName)
{
    for (const HelpPage& p : kHelpPages)
        if (windowName == QLatin1String(p.window))
            return QLatin1String(p.page);
    return QStringLiteral("index.html");
}

void AddHelpKey(QWidget* window)
{
    // F1 that no control takes comes up to the window (a shortcut would
    // need the window to be the active one).
    class HelpKey : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1)
                return false;
            auto* w = static_cast<QWidget*>(o);
            Ui().showHelp(w, HelpPageOf(w->objectName()));
            return true;
        }
    };
    window->installEventFilter(new HelpKey(window));
}

bool AskDefaultNo(QWidget* parent, const QString& title, const QString& question, const QString& yes, const QString& no)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ClearAsk"));
    box.button(QMessageBox::Yes)->setText(yes);
    box.button(QMessageBox::No)->setText(no);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SayWhy(QWidget* box, const QString& why)
{
    box->setToolTip(why);
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), why, box);
}

void CloseDialogs()
{
    // Only asked to end: each exec returns once the event loop unwinds to
    // it, never inside the handler that is running now.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && !d->property(kOkBox).toBool())
            d->reject();
}

}  // namespace ups
