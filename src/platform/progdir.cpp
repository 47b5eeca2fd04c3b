/*
 * Decides where the monitor's files live and turns backslash names into real paths.
 * CurrentPathFacts gathers the executable's folder, whether it is writable, the home folder and
 * the XDG variables. DecideLayout turns those facts into a PathLayout, which Layout computes once
 * and keeps in `chosen` unless SetLayout or SetProgramFolder filled it first. AppPath sorts a name
 * by kind into the config or data folder and matches it case-insensitively through ResolveNoCase,
 * falling back to the shared folder for read-only files. PrepareFolders creates the folders and
 * refreshes the data template from the shared copy.
 */
#include "platform/progdir.h"

#include "platform/trouble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <optional>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#ifndef UPS_SHARE_FROM_BIN
// Relative to the executable's folder: InstalledShareFolder appends it and cleans the result, so
// /usr/bin gives /usr/share/upsmonitor.
#define UPS_SHARE_FROM_BIN "../share/upsmonitor"
#endif

namespace ups {
namespace {

// Empty until Layout first runs or a setter fills it; SetProgramFolder with an empty folder
// empties it again, so the next Layout call decides afresh.
std::optional<PathLayout> chosen;

// The executable's folder as the bytes the file system holds.
QByteArray nativeProgramFolder()
{
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the length n bounds the array. A result that fills the
    // whole buffer may be cut short and is treated as a failure.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) {
        if (QCoreApplication::instance())
            return QFile::encodeName(QCoreApplication::applicationDirPath());
        return QFile::encodeName(QDir::currentPath());
    }
    const QByteArray exe(buf, n);
    const qsizetype slash = exe.lastIndexOf('/');
    // An executable directly under the root has its slash at index 0, which gives "/" rather than
    // an empty folder.
    return slash > 0 ? exe.left(slash) : QByteArray("/");
}

// What a name is, by the kind of folder it belongs in.
enum class Kind { Config, Data, Template, ReadOnly };

Kind KindOf(const QString& backslashName)
{
    QString n = backslashName.toLower();
    n.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!n.startsWith(QLatin1Char('\\')))
        n.prepend(QLatin1Char('\\'));
    if (n == QLatin1String("\\data\\ups.mdb"))
        return Kind::Template;
    if (n.startsWith(QLatin1String("\\data\\")))
        return Kind::Data;
    static const QStringList shipped{QStringLiteral("\\chimes.wav"), QStringLiteral("\\chord.wav"),
                                     QStringLiteral("\\start.wav"), QStringLiteral("\\htt.hlp"),
                                     QStringLiteral("\\htte.hlp")};
    // The help check includes the trailing backslash, so "\help\x" is ReadOnly but "\helpful" is
    // not.
    if (shipped.contains(n) || n == QLatin1String("\\help") || n.startsWith(QLatin1String("\\help\\")))
        return Kind::ReadOnly;
    return Kind::Config;
}

// XDG base folders count only when absolute.
QString XdgFolder(const QString& value, const QString& home, const char* fallback)
{
    if (QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // A relative or empty value is ignored: an unset XDG_CONFIG_HOME with home /home/u gives
    // /home/u/.config.
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallback));
}

bool HasPowerIni(const QString& dir) { return QFileInfo(ResolveNoCase(dir, QStringLiteral("\\Power.INI"))).isFile(); }

const char* ModeName(PathMode m)
{
    switch (m) {
    case PathMode::Portable: return "portable";
    case PathMode::Folder: return "folder";
    case PathMode::Installed: return "installed";
    }
    // Reached only for a value outside the enumerators; PathReport then shows an empty mode.
    return "";
}

bool SameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    // Sizes are compared before anything is read. A file that cannot be opened makes the two count
    // as different, so PrepareFolders attempts the copy.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

// Copied under a temporary name and renamed, so a reader never finds half a template.
bool CopyInPlace(const QString& from, const QString& to)
{
    // The process id keeps two running instances from sharing one temporary file.
    const QString tmp = to + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
    QFile::remove(tmp);
    if (!QFile::copy(from, tmp))
        return false;
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename replaces an existing target in one step within a file system, so a reader sees either
    // the old template or the new one. On failure the temporary file is removed and the old
    // template stays.
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(tmp);
        return false;
    }
    return true;
}

}  // namespace

QString ReachableFolder(const QByteArray& native)
{
    const QString name = QFile::decodeName(native);
    // Decoding and re-encoding gives back the same bytes only when the QString spells the name
    // exactly.
    if (QFile::encodeName(name) == native)
        return name;
    // One descriptor per native name, so repeated calls reuse the same /proc path instead of
    // opening again.
    static QHash<QByteArray, QString> held;  // the descriptors live as long as the process
    if (const auto it = held.constFind(native); it != held.constEnd())
        return *it;
    // O_PATH gives a handle for path lookups only, and O_CLOEXEC keeps it out of helper programs
    // started later.
    const int fd = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        trouble::Say(QStringLiteral("the program folder %1 has a name that is not valid UTF-8 and cannot be "
                                    "opened: its files are not found; rename the folder")
                         .arg(name));
        // The lossy decoded name is returned, so callers still get a path, though files under it
        // are not found.
        return name;
    }
    // Descriptor 7, for example, gives /proc/self/fd/7; paths built below it reach the folder's
    // entries.
    const QString via = QStringLiteral("/proc/self/fd/%1").arg(fd);
    trouble::Say(
        QStringLiteral("the program folder %1 has a name that is not valid UTF-8: reached as %2").arg(name, via));
    held.insert(native, via);
    return via;
}

QString InstalledShareFolder(const QString& exeDir)
{
    return QDir::cleanPath(exeDir + QLatin1Char('/') + QLatin1String(UPS_SHARE_FROM_BIN));
}

PathFacts CurrentPathFacts(const QString& folderArg)
{
    PathFacts f;
    const QByteArray native = nativeProgramFolder();
    f.exeDir = ReachableFolder(native);
    // Tested on the native bytes, which name the folder exactly even when its QString spelling
    // does not.
    f.exeDirWritable = ::access(native.constData(), W_OK) == 0;
    f.folderArg = folderArg;
    f.home = QDir::homePath();
    f.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    f.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    return f;
}

PathLayout DecideLayout(const PathFacts& f)
{
    const QString share = InstalledShareFolder(f.exeDir);
    const bool installedTree = QFileInfo(share).isDir();
    PathLayout l;
    if (!f.folderArg.isEmpty()) {
        // A relative --folder is taken from the working folder: "run" from /home/u gives
        // /home/u/run.
        const QString dir = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(f.folderArg));
        // The shipped files stay where they were installed (or in the
        // program folder the executable came from).
        l = {PathMode::Folder, dir, dir, installedTree ? share : f.exeDir};
        // An empty share means AppPath looks nowhere else and PrepareFolders copies no template,
        // so the folder is never copied onto itself.
        if (l.share == dir)
            l.share.clear();
        return l;
    }
    // A folder that holds its own Power.INI is a program folder, wherever it
    // lies; an installed tree is never written into, even by root.
    if (HasPowerIni(f.exeDir) || (!installedTree && f.exeDirWritable))
        return {PathMode::Portable, f.exeDir, f.exeDir, QString()};
    l.mode = PathMode::Installed;
    // Home /home/u with no XDG variables gives /home/u/.config/upsmonitor and
    // /home/u/.local/share/upsmonitor.
    l.config = XdgFolder(f.xdgConfigHome, f.home, ".config") + QStringLiteral("/upsmonitor");
    l.data = XdgFolder(f.xdgDataHome, f.home, ".local/share") + QStringLiteral("/upsmonitor");
    // A read-only program folder still has its sounds and template.
    l.share = installedTree ? share : f.exeDir;
    return l;
}

const PathLayout& Layout()
{
    // Computed on first use from facts with no --folder, so a folder from the command line takes
    // effect only if set through SetLayout before anything calls Layout.
    if (!chosen)
        chosen = DecideLayout(CurrentPathFacts());
    return *chosen;
}

void SetLayout(const PathLayout& layout) { chosen = layout; }

QString ProgramFolder() { return Layout().config; }

void SetProgramFolder(const QString& dir)
{
    if (dir.isEmpty())
        chosen.reset();
    else
        chosen = PathLayout{PathMode::Folder, dir, dir, QString()};
}

QString ResolveNoCase(const QString& base, const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = base;
    bool exists = true;
    for (const QString& part : parts) {
        QString next = cur + QLatin1Char('/') + part;
        // The exact spelling is tried first; the folder is listed only when it is missing. Once a
        // component is not found, later ones skip the lookups and keep their spelling: base /x
        // with "\Data\New\f", where only "data" exists, gives /x/data/New/f.
        if (exists && !QFileInfo::exists(next)) {
            QDir d(cur);
            const QStringList entries =
                d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QString match;
            for (const QString& e : entries) {
                // Among names that differ only in case, the first one listed wins.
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

QString AppPath(const QString& backslashName)
{
    const PathLayout& l = Layout();
    const Kind kind = KindOf(backslashName);
    // The template counts as data so that the local copy PrepareFolders makes is found before the
    // shipped one.
    const bool inData = kind == Kind::Data || kind == Kind::Template;
    const QString path = ResolveNoCase(inData ? l.data : l.config, backslashName);
    // Config and Data names are never redirected, so a missing Power.INI resolves to the place
    // where it would be created.
    if (kind == Kind::Template || kind == Kind::ReadOnly) {
        if (!l.share.isEmpty() && !QFileInfo::exists(path)) {
            const QString shipped = ResolveNoCase(l.share, backslashName);
            if (QFileInfo::exists(shipped))
                return shipped;
        }
    }
    return path;
}

bool PrepareFolders(QString* why)
{
    const PathLayout& l = Layout();
    bool ok = true;
    // Checked before creating so that only a config folder made by this run has its permissions
    // narrowed.
    const bool madeConfig = !QFileInfo::exists(l.config);
    // Only data's "data" subfolder is created, since it holds the month files; mkpath also makes
    // data itself.
    for (const QString& dir : {l.config, l.data + QStringLiteral("/data")}) {
        const QFileInfo there(dir);
        QString problem;
        if (there.exists() && !there.isDir())
            problem = QStringLiteral("%1 is not a folder").arg(dir);
        else if (!QDir().mkpath(dir))
            problem = QStringLiteral("cannot create the folder %1").arg(dir);
        if (!problem.isEmpty()) {
            trouble::Say(problem);
            if (why)
                *why = problem;
            ok = false;
            break;  // one reason is enough: start-up is refused
        }
    }
    // Mail passwords and the users file live here: the user's alone.
    if (madeConfig && l.mode == PathMode::Installed)
        QFile::setPermissions(l.config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!ok || l.share.isEmpty())
        return ok;
    const QString shipped = ResolveNoCase(l.share, QStringLiteral("\\data\\ups.mdb"));
    const QString local = ResolveNoCase(l.data, QStringLiteral("\\data\\ups.mdb"));
    // Identical files are not copied again. A failed copy is only reported and does not refuse
    // start-up.
    if (QFileInfo(shipped).isFile() && !SameContent(shipped, local) && !CopyInPlace(shipped, local))
        trouble::Say(QStringLiteral("cannot copy the record template %1 to %2").arg(shipped, local));
    return ok;
}

QStringList PathReport()
{
    const PathLayout& l = Layout();
    auto row = [](const char* label, const QString& value) {
        // A negative width pads the label on the right to 16 characters, lining up the values.
        return QStringLiteral("%1 %2").arg(QLatin1String(label), -16).arg(value);
    };
    QStringList out;
    out << row("mode", QLatin1String(ModeName(l.mode)));
    out << row("configuration", l.config);
    out << row("data", l.data + QStringLiteral("/data"));
    out << row("shared", l.share.isEmpty() ? QStringLiteral("-") : l.share);
    out << row("Power.INI", AppPath(QStringLiteral("\\Power.INI")));
    // The placeholder name does not exist on disk, so ResolveNoCase keeps it as written and the
    // row shows the folder with the pattern.
    out << row("month files", AppPath(QStringLiteral("\\data\\ups<year><month>.mdb")));
    out << row("template", AppPath(QStringLiteral("\\data\\ups.mdb")));
    out << row("shut.exe", AppPath(QStringLiteral("\\shut.exe")));
    out << row("CLOSENT.exe", AppPath(QStringLiteral("\\CLOSENT.exe")));
    out << row("sounds", QFileInfo(AppPath(QStringLiteral("\\start.wav"))).absolutePath());
    out << row("help", AppPath(QStringLiteral("\\help")));
    return out;
}

}  // namespace ups
