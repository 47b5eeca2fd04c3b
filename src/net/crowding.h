// Refusals of an address that holds all the places it may: said once per
// episode, an episode ending after a quiet spell without refusals.
#pragma once

#include <QHash>
#include <QString>

namespace ups::net {

constexpr qint64 kCrowdingQuietMs = 60000;

class Crowding {
public:
    // One more refusal of `peer`; true when it begins an episode.
    bool refused(const QString& peer);

private:
    QHash<QString, qint64> lastRefusedMs_;
};

}  // namespace ups::net
