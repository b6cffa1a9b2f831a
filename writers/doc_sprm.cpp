/*
 * Walks a property list entry by entry, each a two-byte little-endian code followed by its
 * operand, until a code matches or the bytes run out.
 */
#include "writers/doc_sprm.h"

namespace orvel::writers::doc {

namespace {

// Operand size of a sprm from its spra bits; -1 for variable-length operands.
int OperandSize(uint16_t sprm) {
    // For example, 0x2A3E >> 13 is 1, so one byte; 0x6870 >> 13 is 3, so four bytes; 6 falls to
    // the default.
    switch (sprm >> 13) {
        case 0:
        case 1:
            return 1;
        case 2:
        case 4:
        case 5:
            return 2;
        case 3:
            return 4;
        case 7:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

bool HasSprm(const ByteBuffer& list, uint16_t sprm) {
    size_t i = 0;
    while (i + 2 <= list.size()) {
        const uint16_t code = static_cast<uint16_t>(list[i] | (list[i + 1] << 8));
        if (code == sprm)
            return true;
        i += 2;
        int size = OperandSize(code);
        if (size < 0) {
            if (code == 0xD608 || code == 0xD606) {  // 16-bit length, counted plus one
                if (i + 2 > list.size())
                    return false;
                size = (list[i] | (list[i + 1] << 8)) + 1;
            } else {
                if (i >= list.size())
                    return false;
                // The one-byte length counts the bytes after it, so the +1 also skips the length
                // byte: a length of 4 advances 5.
                size = list[i] + 1;
            }
        }
        i += static_cast<size_t>(size);
    }
    return false;
}

}  // namespace orvel::writers::doc
