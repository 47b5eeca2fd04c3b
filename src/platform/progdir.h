// Where the monitor's files live. A portable program folder keeps everything
// beside the executable, so a copied folder is a separate installation. An
// installed program keeps what it writes in the user's XDG folders and reads
// its shipped files from <prefix>/share/upsmonitor. `--folder DIR` makes DIR
// the program folder (the service runs so). Every file path goes through
// AppPath.
#pragma once

#include <QString>
#include <QStringList>

namespace ups {

enum class PathMode { Portable, Folder, Installed };

struct PathLayout {
    PathMode mode = PathMode::Portable;
    QString config;  // Power.INI, the helpers, the users and secret files, the lock
    QString data;    // holds data\ with the month files
    // Read-only files (template, sounds, help) not found in the folders above
    // come from here; empty when there is nowhere else to look.
    QString share;
};

// What the layout is decided from; CurrentPathFacts reads it from the system.
struct PathFacts {
    QString exeDir;
    bool exeDirWritable = false;
    QString folderArg;  // --folder DIR; empty when not given
    QString home;
    QString xdgConfigHome;
    QString xdgDataHome;
};

PathFacts CurrentPathFacts(const QString& folderArg = QString());
PathLayout DecideLayout(const PathFacts& facts);
// Where an installed executable in `exeDir` finds its shared files.
QString InstalledShareFolder(const QString& exeDir);

// The layout in force: the one set, else the one this executable's place gives.
const PathLayout& Layout();
void SetLayout(const PathLayout& layout);

// The folder of Power.INI and the helpers (the config folder once installed).
QString ProgramFolder();
// Tests: everything in `dir`, nothing shared; an empty dir goes back to the
// layout this executable's place gives.
void SetProgramFolder(const QString& dir);

// A folder given as native bytes, as a path the program can use. A name
// that is not valid UTF-8 has no exact QString spelling; such a folder is
// held open and reached through /proc/self/fd.
QString ReachableFolder(const QByteArray& native);

// The path of a name that begins with a backslash ("\data\ups.mdb") in the
// layout: writable files in the config or data folder, read-only ones from
// there when present, else from the shared folder. Each component is matched
// without regard to case, as on the original platform, so "\POWER.INI" and
// "\Power.INI" name the same file.
QString AppPath(const QString& backslashName);

// Resolves each component below `base` case-insensitively; components that
// do not exist keep the spelling given.
QString ResolveNoCase(const QString& base, const QString& relative);

// First start: makes the config and data folders and puts the shipped
// template into the data folder (again when the shipped one has changed).
// False, said on standard error and in `why`, when a folder cannot be made
// or the path is taken by something that is not a folder.
bool PrepareFolders(QString* why = nullptr);

// "--paths": the mode, the folders and where each kind of file is found.
QStringList PathReport();

}  // namespace ups
