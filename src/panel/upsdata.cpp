#include "panel/upsdata.h"

#include "link/status.h"
#include "shell/upsmon.h"

#include <QCloseEvent>

namespace ups {

UpsData::UpsData(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("UPS Monitor"));
    resize(628, 480);
}

void UpsData::closeEvent(QCloseEvent* e)
{
    // Until an exit has begun, the close box only hides the panel.
    if (!Exiting) {
        e->ignore();
        HidePanel();
        return;
    }
    e->accept();
}

}  // namespace ups
