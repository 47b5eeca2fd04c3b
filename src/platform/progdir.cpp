#include "platform/progdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ups {
namespace {
QString overrideDir;
}

QString ProgramFolder()
{
    if (!overrideDir.isEmpty())
        return overrideDir;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

void SetProgramFolder(const QString& dir) { overrideDir = dir; }

QString ResolveNoCase(const QString& base, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = base;
    bool exists = true;
    for (const QString& part : parts) {
        QString next = cur + QLatin1Char('/') + part;
        if (exists && !QFileInfo::exists(next)) {
            QDir d(cur);
            const QStringList entries =
                d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QString match;
            for (const QString& e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    match = e;
                    break;
                }
            }
            if (!match.isEmpty())
                next = cur + QLatin1Char('/') + match;
            else
                exists = false;
        }
        cur = next;
    }
    return cur;
}

QString AppPath(const QString& backslashName) { return ResolveNoCase(ProgramFolder(), backslashName); }

}  // namespace ups
