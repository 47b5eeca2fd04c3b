// The "J" identity of "VESPERA" over USB: seven characters per exchange,
// complete after the fifth.
#include "link/decoders.h"
#include "link/status.h"

namespace ups {

void DecodeIdentJ()
{
    if (!IdentCollecting) {
        IdentCollecting = true;
        IdentText.clear();
        IdentReplies = 0;
    }
    for (int i = 0; i <= 6; ++i) {
        const uint8_t c = RxBytes[i];
        if (c >= 31 && c <= 127)
            IdentText.append(QChar(c));
    }
    IdentReplies += 1;
    if (IdentReplies > 4) {
        // The first three characters are a header; then the same layout as
        // the 26-character "I" reply.
        SplitIdentity26(IdentText.mid(3, 27));
        IdentCollecting = false;
    }
    RxBytes[7] = 0;  // not a status frame
    IdentArmed = true;
}

}  // namespace ups
