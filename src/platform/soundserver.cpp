/*
 * Decides whether a PulseAudio-style server could answer by checking, in turn, an explicit server
 * variable, the native sockets the client library would try, client.conf files that name a default
 * server, and whether a pulseaudio program lies on PATH; the first hit returns true. The
 * environment and root are parameters so the paths can be checked against any folder tree, and the
 * no-argument form passes this process's environment with root "/".
 */
#include "platform/soundserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace ups {
namespace {

// A "default-server = ..." line with a value, as the client library reads it.
bool NamesAServer(const QString& confPath)
{
    QFile f(confPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // eq > 0 demands a key before '='; "default-server = unix:/x" matches, while
        // "default-server =" or "=x" do not, and a line starting with '#' or ';' keeps that sign
        // in its key so it never equals "default-server".
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == "default-server" && !line.mid(eq + 1).trimmed().isEmpty())
            return true;
    }
    return false;
}

}  // namespace

bool SoundServerMayBeThere(const QHash<QString, QString>& env, const QString& root)
{
    const auto var = [&](const char* name) { return env.value(QLatin1String(name)); };
    // Joins root with a relative system path and cleans the result, so root "/" and
    // "run/pulse/native" give "/run/pulse/native" rather than a doubled slash.
    const auto sys = [&](const char* path) { return QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(path)); };
    if (!var("PULSE_SERVER").isEmpty())
        return true;

    const QString home = var("HOME");
    const QString userConfig =
        (var("XDG_CONFIG_HOME").isEmpty() ? home + QStringLiteral("/.config") : var("XDG_CONFIG_HOME")) +
        QStringLiteral("/pulse");
    QStringList sockets{sys("run/pulse/native"), sys("var/run/pulse/native")};
    if (!var("PULSE_RUNTIME_PATH").isEmpty())
        sockets << var("PULSE_RUNTIME_PATH") + QStringLiteral("/native");
    if (!var("XDG_RUNTIME_DIR").isEmpty())
        sockets << var("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    // Without a runtime folder the library keeps one per machine in the config.
    for (const QString& d : QDir(userConfig).entryList({QStringLiteral("*-runtime")}, QDir::Dirs))
        sockets << userConfig + QLatin1Char('/') + d + QStringLiteral("/native");
    for (const QString& s : sockets)
        if (QFileInfo::exists(s))
            return true;

    QStringList confs{userConfig + QStringLiteral("/client.conf"), sys("etc/pulse/client.conf")};
    if (!var("PULSE_CLIENTCONFIG").isEmpty())
        confs << var("PULSE_CLIENTCONFIG");
    const QDir confDir(sys("etc/pulse/client.conf.d"));
    for (const QString& c : confDir.entryList({QStringLiteral("*.conf")}, QDir::Files))
        confs << confDir.filePath(c);
    for (const QString& c : confs)
        if (NamesAServer(c))
            return true;

    // The library starts a server itself when it finds the program.
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio"),
                                           var("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
                .isEmpty();
}

bool SoundServerMayBeThere()
{
    const QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> env;
    for (const QString& k : pe.keys())
        env.insert(k, pe.value(k));
    return SoundServerMayBeThere(env);
}

}  // namespace ups
