/*
 * Builds the dialog that lists, row for row, the applications recorded as closed and the files
 * saved for them, as ReadClosedFiles gives them. The constructor places two labels, two lists and
 * two buttons at their design coordinates, ties the lists so they scroll and select as one, and
 * fills them. resizeEvent then shares out any size above the minimum. Clear asks first, then
 * deletes the record and empties both lists. ShowRecClose runs the dialog modally and copes with
 * its deletion during the loop.
 */
#include "protect/gui/recclose.h"

#include "config/loadconfig.h"
#include "gui/formdialog.h"
#include "gui/formtools.h"
#include "protect/closedfiles.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

namespace ups {

namespace {
QString design(const char* control)
{
    return CaptionFor(CaptionWindow::ClosedFiles, QString::fromLatin1(control), false);
}
}  // namespace

RecClose::RecClose(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("RecClose"));
    AddHelpKey(this);
    setWindowTitle(WindowTitle(CaptionWindow::ClosedFiles));
    // The design's size is the smallest; larger, the lists take the room.
    setMinimumSize(Px(5250), Px(4455));
    // Starting at the minimum makes resizeEvent's growth values dw and dh start at zero.
    resize(minimumSize());
    auto label = [&](const char* name, int x, int y) {
        auto* l = new QLabel(design(name), this);
        l->setObjectName(QLatin1String(name));
        l->setFont(CaptionFont(13));
        // One text line of the caption font plus 2 pixels; resizeEvent reuses Label2's height as
        // set here.
        l->setGeometry(Px(x), Px(y), Px(4700), TextLineHeight(l->font()) + 2);
        return l;
    };
    auto list = [&](const char* name, int x, int y, int w, int h) {
        auto* l = new QListWidget(this);
        l->setObjectName(QLatin1String(name));
        l->setFont(CaptionFont(13));
        l->setGeometry(PxRect(x, y, w, h));
        l->setUniformItemSizes(true);
        return l;
    };
    Label1 = label("Label1", 240, 180);
    List1 = list("List1", 240, 540, 4695, 1320);
    Label2 = label("Label2", 240, 1980);
    List2 = list("List2", 240, 2340, 4755, 1320);
    auto button = [&](const char* name, int x) {
        auto* b = new QPushButton(design(name), this);
        b->setObjectName(QLatin1String(name));
        b->setFont(CaptionFont(14));
        b->setGeometry(PxRect(x, 3900, 1215, 375));
        // Neither button becomes the default when it takes focus, so Enter alone does not press
        // Clear.
        b->setAutoDefault(false);
        return b;
    };
    Command5 = button("Command5", 1200);
    Command1 = button("Command1", 2940);

    // Row k of both lists is one application: they scroll and select together.
    for (auto [a, b] : {std::pair{List1, List2}, std::pair{List2, List1}}) {
        QListWidget* other = b;
        // The echo back from the other list stops because setValue emits nothing when the value is
        // already the same.
        connect(a->verticalScrollBar(), &QScrollBar::valueChanged, other->verticalScrollBar(), &QScrollBar::setValue);
        connect(a, &QListWidget::currentRowChanged, other, [other](int row) {
            // Setting the row only when it differs ends the echo: the other list's change comes
            // back here with equal rows and stops.
            if (other->currentRow() != row)
                other->setCurrentRow(row);
        });
    }
    connect(Command5, &QPushButton::clicked, this, [this] {
        const bool zh = InChinese();
        // The texts are looked up at each click, in the language current at that moment.
        auto text = [zh](const char* row) { return CaptionFor(CaptionWindow::ClosedFiles, QLatin1String(row), zh); };
        // With an empty record there is nothing to clear; otherwise only an explicit Yes goes on,
        // No being the default.
        if (List1->count() == 0 || !AskDefaultNo(this, windowTitle(), text("ClearAsk"), text("Yes"), text("No")))
            return;
        DeleteClosedFiles();  // said on standard error if it fails; the lists empty all the same
        List1->clear();
        List2->clear();
    });
    connect(Command1, &QPushButton::clicked, this, &QDialog::reject);

    ApplyCaptions(this, SetClosedFilesCaptions());
    SetFormIcon(this);
    FillClosedLists();
}

void RecClose::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // Growth over the minimum size. For example, 101 pixels taller gives dh 101: List1 grows by
    // 50, Label2 and List2 move down 50, List2 grows by 51 and the buttons move down 101.
    const int dw = width() - minimumWidth(), dh = height() - minimumHeight();
    auto place = [](QWidget* w, QRect design, int grow, int down, int wider) {
        w->setGeometry(design.x(), design.y() + down, design.width() + wider, design.height() + grow);
    };
    place(List1, PxRect(240, 540, 4695, 1320), dh / 2, 0, dw);
    place(Label2, QRect(Px(240), Px(1980), Px(4700), Label2->height()), 0, dh / 2, dw);
    // dh - dh / 2 gives List2 the odd pixel, so the two lists together grow by exactly dh.
    place(List2, PxRect(240, 2340, 4755, 1320), dh - dh / 2, dh / 2, dw);
    // The buttons keep their size, follow the bottom edge and shift by half the extra width to
    // stay centred.
    place(Command5, PxRect(1200, 3900, 1215, 375).translated(dw / 2, 0), 0, dh, 0);
    place(Command1, PxRect(2940, 3900, 1215, 375).translated(dw / 2, 0), 0, dh, 0);
}

void RecClose::FillClosedLists()
{
    // Clearing first means a second call replaces the rows instead of appending a copy.
    List1->clear();
    List2->clear();
    // A long title or path is cut by its column: the tip shows it whole.
    for (const ClosedApp& app : ReadClosedFiles()) {
        List1->addItem(app.title);
        // item(count - 1) is the row just added; both lists gain one row per application, which
        // keeps their rows paired.
        List1->item(List1->count() - 1)->setToolTip(app.title);
        List2->addItem(app.file);
        List2->item(List2->count() - 1)->setToolTip(app.file);
    }
}

void ShowRecClose(QWidget* parent)
{
    // Closing every window may close it while it is open; it goes once its
    // modal loop has returned.
    QPointer<RecClose> dlg = new RecClose(parent);
    dlg->exec();
    // If the dialog was deleted during exec, the QPointer is null and deleting null does nothing.
    delete dlg.data();
}

}  // namespace ups
