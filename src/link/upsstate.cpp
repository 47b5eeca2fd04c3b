/*
 * Builds the network protocol's status words: FSD first when forced, then OB or OL from the
 * utility flag, then one word per set flag, space-joined; a failed utility with battery low gives
 * "OB LB".
 */
#include "link/upsstate.h"

#include <QStringList>

namespace ups {

QString StatusWords(const UpsFlagsRec& f, bool forcedShutdown)
{
    QStringList w;
    if (forcedShutdown)
        w << QStringLiteral("FSD");
    w << (UtilityFailed(f) ? QStringLiteral("OB") : QStringLiteral("OL"));
    if (f.BattLow != kFalse)
        w << QStringLiteral("LB");
    if (f.TrimActive != kFalse)
        w << QStringLiteral("TRIM");
    if (f.BoostActive != kFalse)
        w << QStringLiteral("BOOST");
    if (f.SelfTest != kFalse)
        w << QStringLiteral("CAL");
    // OFF is added when the output flag is false, the reverse of the other flags.
    if (f.OutputOn == kFalse)
        w << QStringLiteral("OFF");
    if (f.UpsFault != kFalse)
        w << QStringLiteral("ALARM");
    return w.join(QLatin1Char(' '));
}

}  // namespace ups
