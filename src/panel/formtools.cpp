/*
 * Window set-up helpers: one centres a window on its screen and gives it the icon, one writes
 * captions onto controls found by objectName, one builds the caption font from a fixed family
 * list, and two measure text. FitLabels shrinks a group of labels to one shared pixel size at
 * which every label's text fits its box. It keeps each label's first-seen size as a property, so
 * later calls always start from that size rather than from a size an earlier call shrank it to.
 */
#include "panel/formtools.h"

#include "shell/gui/widgetui.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTextLayout>
#include <QtMath>
#include <QWidget>
#include <algorithm>

namespace ups {

void SetFormIcon(QWidget* w)
{
    if (!w)
        return;
    // A window not yet shown may have no screen, so the primary screen stands in; the frame size
    // is widened to at least the client size, as the frame may not be known yet.
    if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        const QSize size = w->frameGeometry().size().expandedTo(w->size());
        // For example, an area of 1920x1040 at the origin and a 400x300 window give a position of
        // (760, 370).
        w->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
    w->setWindowIcon(WidgetUi::trayPicture(1));
}

void ApplyCaptions(QWidget* root, const Captions& captions)
{
    if (!root)
        return;
    for (const Caption& c : captions) {
        // Every descendant with that name is written, QActions included, and a name that matches
        // nothing writes nothing.
        for (QObject* o : root->findChildren<QObject*>(c.control)) {
            // The first type that matches wins; an object of any other type is left as it is.
            if (auto* l = qobject_cast<QLabel*>(o))
                l->setText(c.text);
            else if (auto* b = qobject_cast<QAbstractButton*>(o))
                b->setText(c.text);
            else if (auto* g = qobject_cast<QGroupBox*>(o))
                g->setTitle(c.text);
            else if (auto* m = qobject_cast<QMenu*>(o))
                m->setTitle(c.text);
            else if (auto* a = qobject_cast<QAction*>(o))
                a->setText(c.text);
        }
    }
}

QFont CaptionFont(int px, bool bold)
{
    // A CJK face's own Latin letters, in bold, turn "i" and "!" into "l": the
    // desktop's sans-serif comes first, and the CJK faces take what it lacks.
    static const QStringList families = [] {
        // The list is built once per process; removeDuplicates drops a later entry when the system
        // font already names that family.
        QStringList f{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")};
        f.removeDuplicates();
        return f;
    }();
    QFont f;
    f.setFamilies(families);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

int TextLineHeight(const QFont& f)
{
    // The sample mixes an accented capital, a descender, a CJK character and a full-width colon,
    // so the height covers all the scripts a caption may hold.
    QTextLayout layout(QStringLiteral("Ág国："), f);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return qCeil(line.height());
}

void FitLabels(const QList<QLabel*>& labels)
{
    // The property holds the label's size before any shrinking.
    static const char* const kDesignPx = "designPixelSize";
    auto fits = [](const QLabel* l, const QFont& f) {
        if (l->text().isEmpty())
            return true;
        // The room is the contents rectangle minus the margin on each side.
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // A pixel of air on each side: text that touches a cell's frame reads as clipped.
        const int air = l->frameWidth() > 0 ? 2 : 0;
        const QFontMetricsF fm(f);
        if (fm.horizontalAdvance(l->text()) + air > room.width())
            return false;
        // Vertically the line is centred; what must fit is its ink, which
        // may be less than the line (a footer of capitals and digits).
        QTextLayout layout(l->text(), f);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // Centring puts the baseline at the free space's half plus the ascent: a room of 20, a
        // line of 16 and an ascent of 12 give a baseline at 14.
        const qreal baseline = (room.height() - line.height()) / 2 + line.ascent();
        const QRectF ink = fm.boundingRect(l->text());
        return baseline + ink.top() >= 0 && baseline + ink.bottom() <= room.height();
    };
    // The search starts at the largest design size in the group.
    int px = 0;
    for (QLabel* l : labels) {
        if (!l->property(kDesignPx).isValid())
            l->setProperty(kDesignPx, l->font().pixelSize());
        px = std::max(px, l->property(kDesignPx).toInt());
    }
    constexpr int kSmallest = 9;
    // Each size is tried downwards, stopping at the first at which all fit; when none fits, it
    // ends at 9 regardless.
    for (; px > kSmallest; --px) {
        bool all = true;
        for (const QLabel* l : labels) {
            QFont f = l->font();
            // Each label is capped at its own design size, so a smaller label keeps its size until
            // the shared size falls below it.
            f.setPixelSize(std::min(px, l->property(kDesignPx).toInt()));
            all = all && fits(l, f);
        }
        if (all)
            break;
    }
    for (QLabel* l : labels) {
        QFont f = l->font();
        f.setPixelSize(std::min(px, l->property(kDesignPx).toInt()));
        // Labels whose font would not change are not touched.
        if (f != l->font())
            l->setFont(f);
    }
}

}  // namespace ups
