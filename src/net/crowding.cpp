/*
 * Tells a refusal that begins an episode from its repeats: each call first forgets peers quiet for
 * kCrowdingQuietMs, so a peer still listed is mid-episode.
 */
#include "net/crowding.h"

#include "platform/clock.h"

namespace ups::net {

bool Crowding::refused(const QString& peer)
{
    const qint64 now = clock::monotonicMs();
    // Kept small: addresses long quiet are forgotten.
    for (auto it = lastRefusedMs_.begin(); it != lastRefusedMs_.end();)
        it = now - it.value() >= kCrowdingQuietMs ? lastRefusedMs_.erase(it) : std::next(it);
    const bool begins = !lastRefusedMs_.contains(peer);
    lastRefusedMs_.insert(peer, now);
    return begins;
}

}  // namespace ups::net
