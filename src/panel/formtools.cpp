#include "panel/formtools.h"

#include "shell/gui/widgetui.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QWidget>

namespace ups {

void SetFormIcon(QWidget* w)
{
    if (!w)
        return;
    if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        const QSize size = w->frameGeometry().size().expandedTo(w->size());
        w->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
    w->setWindowIcon(WidgetUi::trayPicture(1));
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
    QFont f;
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

}  // namespace ups
