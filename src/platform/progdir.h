// The program folder: everything the monitor reads and writes lives beside
// the executable, so a copied folder is a separate installation.
#pragma once

#include <QString>

namespace ups {

QString ProgramFolder();
void SetProgramFolder(const QString& dir);  // tests point it at a temp folder

// A folder given as native bytes, as a path the program can use. A name
// that is not valid UTF-8 has no exact QString spelling; such a folder is
// held open and reached through /proc/self/fd.
QString ReachableFolder(const QByteArray& native);

// Program folder + a name that begins with a backslash ("\data\ups.mdb").
// Each component is matched without regard to case, as on the original
// platform, so "\POWER.INI" and "\Power.INI" name the same file.
QString AppPath(const QString& backslashName);

// Resolves each component below `base` case-insensitively; components that
// do not exist keep the spelling given.
QString ResolveNoCase(const QString& base, const QString& relative);

}  // namespace ups
