// A throw-away program folder: Power.INI, data\ and helpers for one test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QProcess;

namespace ups::test {

// The state of the folders a test program tests, made fresh for each test
// and dropped after it: each test folder says what it is made of, so a test
// of a low folder runs without the ones above it.
class FolderObjects {
public:
    FolderObjects() = default;
    FolderObjects(const FolderObjects&) = delete;
    FolderObjects& operator=(const FolderObjects&) = delete;
    virtual ~FolderObjects() = default;
};
std::unique_ptr<FolderObjects> MakeFolderObjects();

class TempProgramFolder {
public:
    // Points the program folder at a new empty directory, makes the
    // folders' state afresh and resets the clock.
    TempProgramFolder();
    ~TempProgramFolder();

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Writes [Config] keys (or a whole text) as the settings dialogs would.
    void setConfig(const QString& key, const QString& value) const;
    void writeFile(const QString& name, const QByteArray& content) const;
    // Copies what the build ships (executable, template, sounds, help) here
    // from its program folder.
    void copyBuiltProgram(const QString& builtFolder = QStringLiteral(UPS_APP_DIR)) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<FolderObjects> objects_;
};

// Waits, running the event loop, until `cond` holds or `ms` pass.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000);

// The whole of a file; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

// A process the test starts gets a group of its own, so whatever it starts
// in turn can be ended with it: before start, InOwnGroup; at the end,
// EndGroup kills what is left of the group of `pid` (the process's id when
// it started; the process itself included, if it still runs).
void InOwnGroup(QProcess& p);
void EndGroup(QProcess& p, qint64 pid);

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 FreeLoopbackPort();

}  // namespace ups::test
