// upsmonitor-probe: the monitor with the test aids after each poll cycle.
#include "config/detect.h"
#include "shell/gui/monitormain.h"
#include "shell/upsmon.h"
#include "support/testaid.h"

int main(int argc, char** argv)
{
    return ups::RunMonitor(argc, argv, [](ups::UpsMon& mon) {
        ups::SetExtraDetectDevices(qEnvironmentVariable("UPS_DETECT_DEVICES").split(':', Qt::SkipEmptyParts));
        QObject::connect(&mon.poll(), &ups::PollDriver::cycled, [](int interval) {
            ups::RunTestCommand();
            ups::DumpLinkState(interval);
        });
    });
}
