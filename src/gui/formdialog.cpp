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

namespace {

// Held by a kept box, so OK can settle the boxes a person is still in.
class KeptRule : public QObject {
public:
    KeptRule(QLineEdit* box, std::function<QString(const QString&)> rule, QString why)
        : QObject(box), box_(box), rule_(std::move(rule)), why_(std::move(why))
    {
        setObjectName(QStringLiteral("keptRule"));
    }
    void settle() const
    {
        const QString kept = rule_(box_->text());
        if (kept == box_->text())
            return;
        const bool typed = box_->isModified();
        box_->setText(kept);
        if (typed && !why_.isEmpty())
            SayWhy(box_, why_);
    }

private:
    QLineEdit* box_;
    std::function<QString(const QString&)> rule_;
    QString why_;
};

}  // namespace

void KeepTo(QLineEdit* box, std::function<QString(const QString&)> rule, const QString& why)
{
    auto* kept = new KeptRule(box, std::move(rule), why);
    // What the program puts in passes the rule at once; what a person types
    // only when they leave the box or press OK, so a half-typed value (an
    // empty box, "0.") can be typed on.
    QObject::connect(box, &QLineEdit::textChanged, kept, [box, kept] {
        if (!box->isModified())
            kept->settle();
    });
    QObject::connect(box, &QLineEdit::editingFinished, kept, [kept] { kept->settle(); });
}

void SettleBoxes(QWidget* window)
{
    // No meta-object of its own: found by name, known by its type.
    for (const QObject* o : window->findChildren<QObject*>(QStringLiteral("keptRule")))
        if (const auto* kept = dynamic_cast<const KeptRule*>(o))
            kept->settle();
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
    // Beside the box: below it the tip may lie over OK and eat its click.
    // The tip goes a cursor's height (16) below the point it is given.
    constexpr int kCursorHeight = 16;
    QToolTip::showText(box->mapToGlobal(QPoint(box->width() + 4, -kCursorHeight)), why, box);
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
