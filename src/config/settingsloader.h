// Power.INI read once and again whenever it changes. Editors and the
// dialogs replace the file rather than write into it, so the folder is
// watched as well as the file.
#pragma once

#include "config/settingstable.h"

#include <QFileSystemWatcher>
#include <QObject>

namespace ups {

class SettingsLoader : public QObject {
    Q_OBJECT
public:
    explicit SettingsLoader(QString path, QObject* parent = nullptr);

    const Settings& settings() const { return settings_; }
    // Reads the file now; says fileChanged(), and changed() when it reads
    // otherwise than before.
    void reload();

signals:
    void changed(const ups::Settings& s);
    // The file (any section of it) may have changed: for readers of the
    // sections outside the table.
    void fileChanged();

private:
    void watch();

    QString path_;
    QFileSystemWatcher watcher_;
    Settings settings_;
    bool read_ = false;
};

}  // namespace ups
