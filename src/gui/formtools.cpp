#include "gui/formtools.h"

#include <QAbstractButton>
#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>
#include <QWidget>
#include <algorithm>
#include <array>

namespace ups {

QIcon TrayPicture(int image)
{
    // 1 utility normal (green plug), 2 on battery (amber), 3 fault (red),
    // 4 no communication (grey with a cross).
    static const std::array<QColor, 4> fill{QColor(0x2e, 0xa0, 0x43), QColor(0xf0, 0xa0, 0x20),
                                            QColor(0xd0, 0x30, 0x30), QColor(0x90, 0x90, 0x90)};
    const QColor c = fill[std::clamp(image, 1, 4) - 1];
    // Drawn on a 16 by 16 grid at each size a tray or a dense screen asks
    // for, so no size is a scaled-up bitmap.
    QIcon icon;
    for (int px : {16, 20, 22, 24, 32, 40, 48, 64}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(px / 16.0, px / 16.0);
        p.setPen(QPen(c.darker(160), 1));
        p.setBrush(c);
        if (image == 2) {  // a battery
            p.drawRect(QRectF(1.5, 4.5, 12, 8));
            p.fillRect(QRectF(13.5, 6.5, 2, 4), c.darker(160));
            p.setPen(QPen(Qt::white, 1.5));
            p.drawLine(QPointF(5, 8.5), QPointF(10, 8.5));
        } else {
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 1.8));
            if (image == 1) {  // a plug: two prongs
                p.drawLine(QPointF(6, 4.5), QPointF(6, 8));
                p.drawLine(QPointF(10, 4.5), QPointF(10, 8));
                p.drawLine(QPointF(5, 8.5), QPointF(11, 8.5));
                p.drawLine(QPointF(8, 9), QPointF(8, 12));
            } else if (image == 3) {  // exclamation mark
                p.drawLine(QPointF(8, 4), QPointF(8, 9));
                p.drawPoint(QPointF(8, 11.8));
            } else {  // a cross
                p.drawLine(QPointF(5, 5), QPointF(11, 11));
                p.drawLine(QPointF(11, 5), QPointF(5, 11));
            }
        }
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

namespace {

// The window frame is not known before the first show: room is kept for a
// title bar and the borders.
constexpr int kTitleRoom = 32;
constexpr int kBorderRoom = 8;

QSize needed(QWidget* w)
{
    QLayout* l = w->layout();
    if (!l)
        return w->size();
    l->activate();
    const bool fixed = l->sizeConstraint() == QLayout::SetFixedSize || w->minimumSize() == w->maximumSize();
    return fixed ? l->totalSizeHint() : l->totalMinimumSize();
}

// Moves what the window shows into `body`: its layout's items, or, where
// the window places its controls itself, the controls. False where neither
// can be done.
bool moveInto(QWidget* w, QWidget* body)
{
    auto* old = qobject_cast<QBoxLayout*>(w->layout());
    if (!w->layout()) {
        body->setFixedSize(w->size());
        for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!c->isWindow())
                c->setParent(body);
        return true;
    }
    if (!old)
        return false;
    auto* moved = new QBoxLayout(old->direction(), body);
    moved->setContentsMargins(old->contentsMargins());
    moved->setSpacing(old->spacing());
    moved->setSizeConstraint(QLayout::SetFixedSize);
    while (old->count() > 0) {
        const int stretch = old->stretch(0);
        QLayoutItem* item = old->takeAt(0);
        if (QLayout* sub = item->layout()) {
            sub->setParent(nullptr);
            moved->addLayout(sub, stretch);  // its widgets follow it into the body
        } else if (QWidget* c = item->widget()) {
            const Qt::Alignment align = item->alignment();
            delete item;
            moved->addWidget(c, stretch, align);
        } else {
            moved->addItem(item);
        }
    }
    delete old;
    return true;
}

}  // namespace

void FitToScreen(QWidget* w)
{
    QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s || w->property("scrolledToFit").toBool() || qobject_cast<QMainWindow*>(w))
        return;
    const QRect area = s->availableGeometry();
    const QSize room(area.width() - kBorderRoom, area.height() - kTitleRoom - kBorderRoom);
    const QSize want = needed(w);
    if (want.width() <= room.width() && want.height() <= room.height())
        return;
    // Too big for this screen at this scale: the form keeps its size and
    // scrolls inside a window that fits.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("FormBody"));
    if (!moveInto(w, body)) {
        delete body;
        return;
    }
    w->setProperty("scrolledToFit", true);
    auto* scroll = new QScrollArea(w);
    scroll->setObjectName(QStringLiteral("FormScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    auto* top = new QVBoxLayout(w);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(scroll);
    body->adjustSize();
    const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QSize inner = body->size();
    QSize size = inner;
    if (inner.height() > room.height())
        size.rwidth() += bar;
    if (size.width() > room.width())
        size.rheight() += bar;
    size = size.boundedTo(room);
    w->setMinimumSize(0, 0);
    w->setFixedSize(size);
}

void SetFormIcon(QWidget* w)
{
    if (!w)
        return;
    FitToScreen(w);
    if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // A window larger than a small screen is made to fit where it can
        // be.
        const QSize fits(area.width() - kBorderRoom, area.height() - kTitleRoom - kBorderRoom);
        if ((w->width() > fits.width() || w->height() > fits.height()) && w->minimumSize() != w->maximumSize())
            w->resize(w->size().boundedTo(fits).expandedTo(w->minimumSize()));
        // With its frame: the one known, else the room kept for it. A move
        // places the frame, so the title bar is inside this size.
        const bool framed = w->frameGeometry().size() != w->size();
        const QSize size =
            framed ? w->frameGeometry().size() : w->size() + QSize(kBorderRoom, kTitleRoom + kBorderRoom);
        // Centred, the title bar never above the area's top.
        w->move(area.x() + std::max(0, (area.width() - size.width()) / 2),
                area.y() + std::max(0, (area.height() - size.height()) / 2));
    }
    w->setWindowIcon(TrayPicture(1));
}

void ApplyCaptions(QWidget* root, const Captions& captions)
{
    if (!root)
        return;
    for (const Caption& c : captions) {
        for (QObject* o : root->findChildren<QObject*>(c.control)) {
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
        QStringList f{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(),
                      QStringLiteral("DejaVu Sans"),
                      QStringLiteral("SimSun"),
                      QStringLiteral("宋体"),
                      QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")};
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
    QTextLayout layout(QStringLiteral("Ág国："), f);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return qCeil(line.height());
}

void FitLabels(const QList<QLabel*>& labels)
{
    static const char* const kDesignPx = "designPixelSize";
    auto fits = [](const QLabel* l, const QFont& f) {
        if (l->text().isEmpty())
            return true;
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
        const qreal baseline = (room.height() - line.height()) / 2 + line.ascent();
        const QRectF ink = fm.boundingRect(l->text());
        return baseline + ink.top() >= 0 && baseline + ink.bottom() <= room.height();
    };
    int px = 0;
    for (QLabel* l : labels) {
        if (!l->property(kDesignPx).isValid())
            l->setProperty(kDesignPx, l->font().pixelSize());
        px = std::max(px, l->property(kDesignPx).toInt());
    }
    constexpr int kSmallest = 9;
    for (; px > kSmallest; --px) {
        bool all = true;
        for (const QLabel* l : labels) {
            QFont f = l->font();
            f.setPixelSize(std::min(px, l->property(kDesignPx).toInt()));
            all = all && fits(l, f);
        }
        if (all)
            break;
    }
    for (QLabel* l : labels) {
        QFont f = l->font();
        f.setPixelSize(std::min(px, l->property(kDesignPx).toInt()));
        if (f != l->font())
            l->setFont(f);
    }
}

}  // namespace ups
