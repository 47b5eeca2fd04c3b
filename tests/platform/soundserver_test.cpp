// Whether a sound server may be reached: each way the sound system's client
// library finds one, alone in an otherwise empty machine.
#include "platform/soundserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ups;

namespace {

// A fresh temporary root per case stands for the whole machine, so only what the case makes there
// can be found.
struct Machine {
    QTemporaryDir root;
    QString path(const QString& rel) const { return root.path() + '/' + rel; }
    // Files are created with empty content by default. executable sets owner-only read, write and
    // execute bits, as a program found on PATH needs.
    void put(const QString& rel, const QByteArray& content = {}, bool executable = false) const
    {
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        f.close();
        if (executable)
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only these three variables form the base environment, all pointing into the root, so nothing
    // leaks in from the real environment.
    QHash<QString, QString> env() const
    {
        return {{"HOME", path("home")}, {"XDG_RUNTIME_DIR", path("rt")}, {"PATH", path("bin")}};
    }
};

}  // namespace

TEST(SoundServer, FoundEachWayTheClientLibraryLooks)
{
    struct Case {
        const char* what;
        const char* file;  // made under the machine's root; empty: none
        QByteArray content;
        QHash<QString, QString> env;  // on top of HOME, XDG_RUNTIME_DIR, PATH
        bool want;
    };
    // An "@" value is rewritten to a path under the root. Setting XDG_RUNTIME_DIR to "" replaces
    // the base value. A client.conf whose default-server is commented out or empty names no
    // server, and a socket outside a pulse folder is not looked for.
    const Case cases[] = {
        {"nothing at all", "", {}, {}, false},
        {"the session's socket", "rt/pulse/native", {}, {}, true},
        {"the system-wide socket", "run/pulse/native", {}, {}, true},
        {"a socket named by PULSE_RUNTIME_PATH", "pr/native", {}, {{"PULSE_RUNTIME_PATH", "@pr"}}, true},
        {"the per-machine socket without a runtime folder",
         "home/.config/pulse/abc-runtime/native",
         {},
         {{"XDG_RUNTIME_DIR", ""}},
         true},
        {"a server named in the environment", "", {}, {{"PULSE_SERVER", "tcp:media:4713"}}, true},
        {"a server named in the user's client.conf",
         "home/.config/pulse/client.conf",
         "; a note\ndefault-server = tcp:media\n",
         {},
         true},
        {"a server named in a client.conf.d file",
         "etc/pulse/client.conf.d/01-net.conf",
         "default-server=media\n",
         {},
         true},
        {"a server named in PULSE_CLIENTCONFIG",
         "c/client.conf",
         "default-server = media\n",
         {{"PULSE_CLIENTCONFIG", "@c/client.conf"}},
         true},
        {"a client.conf that names no server",
         "etc/pulse/client.conf",
         "; default-server = media\nautospawn = no\ndefault-server =\n",
         {},
         false},
        {"a server the library can start", "bin/pulseaudio", "#!/bin/sh\n", {}, true},
        {"a socket in a folder nobody looks in", "rt/native", {}, {}, false},
    };
    for (const Case& c : cases) {
        Machine m;
        if (*c.file)
            m.put(c.file, c.content, QString(c.file).startsWith("bin/"));
        QHash<QString, QString> env = m.env();
        for (auto it = c.env.begin(); it != c.env.end(); ++it)
            env.insert(it.key(), it.value().startsWith('@') ? m.path(it.value().mid(1)) : it.value());
        // The root is passed in so fixed locations such as run/ and etc/ are looked up under it,
        // not under the real /.
        EXPECT_EQ(SoundServerMayBeThere(env, m.root.path()), c.want) << c.what;
    }
}
