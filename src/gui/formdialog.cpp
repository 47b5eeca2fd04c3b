#include "gui/formdialog.h"

#include "gui/formtools.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>

namespace ups {

FormDialog::FormDialog(QWidget* parent, const QString& title)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setWindowTitle(title);
    setModal(true);
    setFont(CaptionFont(12));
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

void KeepTo(QLineEdit* box, std::function<QString(const QString&)> rule)
{
    QObject::connect(box, &QLineEdit::textChanged, box, [box, rule = std::move(rule)](const QString& text) {
        const QString kept = rule(text);
        if (kept != text)
            box->setText(kept);
    });
}

void CloseDialogs()
{
    // Only asked to end: each exec returns once the event loop unwinds to
    // it, never inside the handler that is running now.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            d->reject();
}

}  // namespace ups
