#include "link/status.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "protect/countdown.h"
#include "protect/eventprogram.h"
#include "protect/events.h"
#include "protect/state.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

using namespace ups;

namespace {

void publishOnBattery(UpsState& u, bool onBattery)
{
    u.flags = {};
    u.flags.OutputOn = u.flags.CommOk = kTrue;
    u.flags.UtilityOk = vb(!onBattery);
    u.publish();
}

}  // namespace

// A state made over another is the one protection acts on, alone: an event
// queues one run of the program, not one per state alive. The one below
// comes back as it was once the newer is gone.
TEST(ProtectState, TheNewestActsAloneAndTheOneBelowKeepsItsOwn)
{
    test::TempProgramFolder pf;
    ini::Write(pf.file("Power.INI"), "Hooks", "Program", "hook.sh");
    SayOnStateLine("below");
    {
        ProtectState fresh;
        EXPECT_EQ(StateLineText(), "");
        TellEventListeners(EventOf(event::UtilityFailure, clock::now()));
        EXPECT_EQ(HookRunsPending(), 1);
    }
    EXPECT_EQ(StateLineText(), "below");
    EXPECT_EQ(HookRunsPending(), 0);
}

// Protection reads the UPS it was handed: a port test's state publishing
// meanwhile does not move it, and a fresh link state is heard once handed.
TEST(ProtectState, ReadsOnlyTheUpsItWasHanded)
{
    test::TempProgramFolder pf;
    publishOnBattery(Ups(), true);
    EXPECT_TRUE(OnBattery());
    {
        UpsState probe;
        const UseUps use(probe);
        publishOnBattery(probe, false);
    }
    EXPECT_TRUE(OnBattery());

    UpsState other;
    HearUpsFrom(other);
    EXPECT_FALSE(OnBattery());  // it has published nothing yet
    publishOnBattery(other, true);
    publishOnBattery(Ups(), false);
    EXPECT_TRUE(OnBattery());
}
