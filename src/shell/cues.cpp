/*
 * Maps cue numbers 2 to 4 to wave files in the program folder and plays them through CueOutput,
 * beeping instead when no output device is there.
 */
#include "shell/cues.h"

#include "platform/progdir.h"

namespace ups {

QString CueFile(int cue)
{
    switch (cue) {
    case 2: return AppPath(QStringLiteral("\\CHIMES.WAV"));
    case 3: return AppPath(QStringLiteral("\\CHORD.WAV"));
    case 4: return AppPath(QStringLiteral("\\start.wav"));
    default: return {};
    }
}

void RunCue(int cue, CueOutput& out)
{
    // Every cue, even one with no file, beeps when no device is found.
    if (out.outputDevices() <= 0) {
        out.beep();
        return;
    }
    const QString file = CueFile(cue);
    if (!file.isEmpty())
        out.play(file);
}

}  // namespace ups
