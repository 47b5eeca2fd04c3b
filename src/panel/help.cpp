/*
 * Joins the program folder, help, zh when InChinese() or else en, and the page.
 */
#include "panel/help.h"

#include "config/loadconfig.h"
#include "platform/progdir.h"

namespace ups {

QString HelpFilePath(const QString& page)
{
    const QString folder = InChinese() ? QStringLiteral("zh") : QStringLiteral("en");
    return AppPath(QStringLiteral("\\help\\%1\\%2").arg(folder, page));
}

}  // namespace ups
