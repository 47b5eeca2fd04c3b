/*
 * Watches Power.INI and its folder, rereading the file on any change to either. Each reread
 * announces fileChanged, and changed only when the typed settings differ from the last ones.
 */
#include "config/settingsloader.h"

#include "config/loadconfig.h"

#include <QDir>
#include <QFileInfo>

namespace ups {

SettingsLoader::SettingsLoader(QString path, QObject* parent) : QObject(parent), path_(std::move(path))
{
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    watch();
}

void SettingsLoader::watch()
{
    // A replaced file is a new file: the watch on the old one is gone.
    const QFileInfo file(path_);
    // Adds a path only when it is not yet watched and exists, so repeated calls add nothing twice,
    // and a file that appears later is picked up through the folder's signal.
    if (!watcher_.directories().contains(file.absolutePath()) && file.absoluteDir().exists())
        watcher_.addPath(file.absolutePath());
    if (!watcher_.files().contains(path_) && file.exists())
        watcher_.addPath(path_);
}

void SettingsLoader::reload()
{
    watch();
    emit fileChanged();
    // The link's present port is what an unusable port falls back to.
    Settings s = ReadSettings(path_, CurrentLink().port);
    // read_ makes the first reload emit changed even when the file matches the defaults.
    if (read_ && s == settings_)
        return;
    read_ = true;
    settings_ = std::move(s);
    emit changed(settings_);
}

}  // namespace ups
