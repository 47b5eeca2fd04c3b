// Sound cues: 2 About box, 3 panel shown or shutdown confirmation, 4 start.
#pragma once

#include <QString>

namespace ups {

// What playing a cue needs from the sound system.
class CueOutput {
public:
    virtual ~CueOutput() = default;
    virtual int outputDevices() = 0;
    virtual void beep() = 0;
    // Plays a wave file without waiting; cuts off the sound still playing.
    // A missing or unreadable file stays silent.
    virtual void play(const QString& path) = 0;
};

// The wave file of a cue in the program folder; empty for other numbers.
QString CueFile(int cue);
// With no output device every cue is one beep; else the cue's file plays.
void RunCue(int cue, CueOutput& out);

}  // namespace ups
