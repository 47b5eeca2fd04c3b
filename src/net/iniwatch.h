// The watch on Power.INI behind the remote client's settings.
#pragma once

#include "net/remote.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <optional>

namespace ups::net {

// [Remote] is read again only when Power.INI changes; a save replaces the
// file, so its folder is watched too and the file watched anew.
struct IniWatch {
    // Owned by the application, so it goes before the event loop does.
    QPointer<QFileSystemWatcher> watcher = new QFileSystemWatcher(QCoreApplication::instance());
    QString path;
    QDateTime stamp;
    qint64 size = -1;
    bool stale = true;
    std::optional<RemoteSettings> read;
    qint64 readMs = 0;

    ~IniWatch() { delete watcher.data(); }
    void follow()
    {
        if (!watcher)
            return;
        if (!watcher->files().contains(path) && QFileInfo::exists(path))
            watcher->addPath(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!watcher->directories().contains(folder))
            watcher->addPath(folder);
    }
    // Without a watch (no inotify left), now and then.
    bool blind() const { return !watcher || !watcher->directories().contains(QFileInfo(path).absolutePath()); }
    void fileTouched()
    {
        stale = true;
        follow();
    }
    void folderTouched()
    {
        // Other files come and go there: only a change of this one counts.
        const QFileInfo fi(path);
        if (fi.lastModified() != stamp || fi.size() != size)
            stale = true;
        follow();
    }
};

}  // namespace ups::net
