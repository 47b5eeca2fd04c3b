/*
 * Walks a HID report descriptor one item at a time and keeps the global report size, count and id
 * that are in effect, with push and pop. Each input or output main item adds size × count bits to
 * its report id. Each direction then gets the byte length of its longest report plus one byte. A
 * descriptor that is cut short makes the function return early, before any lengths are set.
 */
#include "usb/hiddevice.h"

#include <map>
#include <utility>

namespace ups {

// Only the items that size the reports are followed: report size, count and
// id (with push/pop of the global state) and the input/output main items.
ReportLengths ParseReportDescriptor(const uint8_t* desc, int size)
{
    ReportLengths out;
    if (!desc || size <= 0)
        return out;
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> inBits, outBits;
    bool sawMain = false;

    int i = 0;
    while (i < size) {
        const uint8_t prefix = desc[i];
        // A long item is a 0xFE prefix, a data size byte at desc[i+1] and a tag byte, then its
        // data, so 3 + size bytes are skipped.
        if (prefix == 0xFE) {  // long item: never sizes a report
            if (i + 2 >= size)
                return out;
            i += 3 + desc[i + 1];
            continue;
        }
        // The size code 3 stands for 4 data bytes. For example, 0x75 has size code 1, type 1
        // (global) and tag 7 (report size), followed by one byte.
        const int len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + len > size)
            return out;  // cut short: do not guess
        uint32_t value = 0;
        // Data bytes are little-endian, so 0x08 0x01 reads as 0x0108.
        for (int k = 0; k < len; ++k)
            value |= static_cast<uint32_t>(desc[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 0) {  // main
            // Report size 8 and report count 8 add 64 bits to the current id. The product is
            // 64-bit, so 32-bit operands cannot overflow it.
            const uint64_t bits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
            if (tag == 0x8) {
                inBits[g.reportId] += bits;
                sawMain = true;
            } else if (tag == 0x9) {
                outBits[g.reportId] += bits;
                sawMain = true;
            }
        } else if (type == 1) {  // global
            switch (tag) {
            case 0x7: g.reportSize = value; break;
            case 0x8:
                g.reportId = value;
                // Any report id item, even one for id 0, marks the reports as numbered.
                out.numbered = true;
                break;
            case 0x9: g.reportCount = value; break;
            case 0xA: stack.push_back(g); break;
            case 0xB:
                // A pop with an empty stack leaves the current globals as they are.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        }
        i += 1 + len;
    }
    auto longest = [](const std::map<uint32_t, uint64_t>& m) {
        uint64_t best = 0;
        for (const auto& [id, bits] : m)
            best = std::max(best, (bits + 7) / 8);
        // Bits round up to whole bytes and one byte is added: 64 bits gives 8 bytes, which gives
        // 9. The result is capped at 1 << 20, and a direction with no bits gives 0.
        return best == 0 ? 0 : static_cast<int>(std::min<uint64_t>(best + 1, 1 << 20));
    };
    out.input = longest(inBits);
    out.output = longest(outBits);
    // The result is valid only when at least one input or output item was seen.
    out.valid = sawMain;
    return out;
}

}  // namespace ups
