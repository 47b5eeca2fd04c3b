// Acting on a modal window from inside its own event loop: exec() does not
// return until something closes it, so the test's steps run from a timer.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace ups::test {

// Runs `act` once, as soon as a modal window of type W is up.
template <class W>
void WhenUp(const std::function<void(W*)>& act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* w = dynamic_cast<W*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(5);
}

}  // namespace ups::test
