#include "protect/state.h"

#include "protect/news.h"

namespace ups {

ProtectState::ProtectState() : program(MakeEventProgram()), alerts(MakeDesktopAlerts())
{
    // An owner may make a fresh one before dropping this: only the current
    // one acts, so no event runs the program twice.
    actors_ = QObject::connect(&News(), &ProtectNews::eventHappened, [this](const EventHappened& e) {
        if (&get() != this)
            return;
        program->eventHappened(e);
        alerts->eventHappened(e);
    });
}

ProtectState::~ProtectState() { QObject::disconnect(actors_); }

}  // namespace ups
