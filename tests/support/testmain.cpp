// Tests run inside a QApplication on the offscreen platform, so timers,
// serial ports and widgets all work without a display.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // No test, nor a monitor a test starts, may ever reach the machine's own
    // logind: a test that wants one gives its monitor a bus of its own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/upsmonitor-tests/system_bus_socket");
    // Every process started from here carries it: the suite's last check
    // finds any that outlives its test.
    qputenv("UPS_TEST_TREE", UPS_TEST_TREE);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
