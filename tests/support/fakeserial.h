// An in-memory serial port: records what is written and answers through a
// responder, so a test drives the polling cycle without a device.
#pragma once

#include "platform/serialport.h"

#include <QByteArray>
#include <QList>
#include <functional>

namespace ups::test {

class FakeSerial final : public SerialLink {
public:
    // Called with every write; what it returns arrives as input.
    std::function<QByteArray(const QByteArray&)> responder;
    QByteArray input;
    QList<QByteArray> writes;
    bool vanished = false;  // the adapter was pulled out
    // Says each answer's arrival, as a real port does.
    bool announces = false;
    int reads = 0;

    bool open(const QString&, qint32) override { return !vanished; }
    void close() override { }
    bool isOpen() const override { return !vanished; }
    qint64 bytesWaiting() override { return vanished ? 0 : input.size(); }
    QByteArray readAll() override
    {
        ++reads;
        QByteArray out;
        out.swap(input);
        return vanished ? QByteArray() : out;
    }
    void clearInput() override { input.clear(); }
    bool write(const QByteArray& data) override
    {
        if (vanished)
            return false;
        writes.append(data);
        if (responder)
            input += responder(data);
        if (announces && !input.isEmpty())
            emit SerialEvents().arrived();
        return true;
    }
    QByteArray peekAll() override { return vanished ? QByteArray() : input; }
};

// Installs a fake as the program's port and returns it.
FakeSerial* InstallFakeSerial();

}  // namespace ups::test
