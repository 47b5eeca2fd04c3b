// One GET VAR round trip to the network server on loopback, the client in
// the same thread (both sides' event handling is in the figure).
#include "link/status.h"
#include "support/settingsaid.h"
#include "net/server.h"
#include "support/tempfolder.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <memory>

using namespace ups;

namespace {

void BM_NetGetVarRoundTrip(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "ups_bench";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    const auto fresh = test::MakeFolderObjects();  // the server is handed the UPS, as at start
    ups::test::SetModelKey(QStringLiteral("BACKUP"));
    Ups().status.LinkState = kLinkGood;
    Ups().flags.CommOk = kTrue;
    Ups().flags.UtilityOk = kTrue;
    Ups().flags.OutputOn = kTrue;
    Ups().publish();
    net::Settings s;
    s.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    net::Server server(s);
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.ports().value(0));
    while (client.state() != QAbstractSocket::ConnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QByteArray got;
    for (auto _ : state) {
        client.write("GET VAR ups ups.status\n");
        got.clear();
        while (!got.endsWith('\n')) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            got += client.readAll();
        }
    }
    if (got != "VAR ups ups.status \"OL\"\n")
        state.SkipWithError("unexpected reply");
    ClearReadings();
    Ups().publish();
}
BENCHMARK(BM_NetGetVarRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
