// Property codes (sprms) of the Word binary format and helpers to append them, plus the
// string conversions the Word writer needs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "writers/doc_bytes.h"

namespace orvel::writers::doc {

// Character properties.
inline constexpr uint16_t sprmCFBold = 0x0835;
inline constexpr uint16_t sprmCFItalic = 0x0836;
inline constexpr uint16_t sprmCFStrike = 0x0837;
inline constexpr uint16_t sprmCFShadow = 0x0839;
inline constexpr uint16_t sprmCFSmallCaps = 0x083A;
inline constexpr uint16_t sprmCFCaps = 0x083B;
// The top three bits of each code give its operand size as HasSprm reads it: 0x2A3E has 1 there,
// so one byte, and 0x0835 has 0, also one byte.
inline constexpr uint16_t sprmCKul = 0x2A3E;
// 0x8840 has 4 in its top bits, a two-byte operand, which suits the 16-bit twips value SprmTwips
// writes.
inline constexpr uint16_t sprmCDxaSpace = 0x8840;
inline constexpr uint16_t sprmCIco = 0x2A42;
inline constexpr uint16_t sprmCHps = 0x4A43;
inline constexpr uint16_t sprmCHpsPos = 0x4845;
inline constexpr uint16_t sprmCIss = 0x2A48;
inline constexpr uint16_t sprmCFBoldBi = 0x085C;
inline constexpr uint16_t sprmCFItalicBi = 0x085D;
inline constexpr uint16_t sprmCHpsBi = 0x4A61;
inline constexpr uint16_t sprmCRgFtc0 = 0x4A4F;
inline constexpr uint16_t sprmCRgFtc2 = 0x4A51;
inline constexpr uint16_t sprmCCharScale = 0x4852;
// 0x6870 has 3 in its top bits, so its operand takes four bytes and goes with Sprm32.
inline constexpr uint16_t sprmCCv = 0x6870;
inline constexpr uint16_t sprmCPicLocation = 0x6A03;
inline constexpr uint16_t sprmCFSpec = 0x0855;
inline constexpr uint16_t sprmCRgLid0 = 0x486D;
inline constexpr uint16_t sprmCRgLid1 = 0x486E;
inline constexpr uint16_t sprmCFNoProof = 0x0875;

// Paragraph properties.
inline constexpr uint16_t sprmPJc80 = 0x2403;
inline constexpr uint16_t sprmPDxaRight80 = 0x840E;
inline constexpr uint16_t sprmPDxaLeft80 = 0x840F;
inline constexpr uint16_t sprmPDxaLeft180 = 0x8411;
inline constexpr uint16_t sprmPDyaLine = 0x6412;
inline constexpr uint16_t sprmPDyaBefore = 0xA413;
inline constexpr uint16_t sprmPDyaAfter = 0xA414;
inline constexpr uint16_t sprmPFInTable = 0x2416;
inline constexpr uint16_t sprmPFTtp = 0x2417;
inline constexpr uint16_t sprmPDxaAbs = 0x8418;
inline constexpr uint16_t sprmPDyaAbs = 0x8419;
inline constexpr uint16_t sprmPPc = 0x261B;
inline constexpr uint16_t sprmPDxaFromText = 0x842F;
inline constexpr uint16_t sprmPFWidowControl = 0x2431;
inline constexpr uint16_t sprmPFAutoSpaceDE = 0x2437;
inline constexpr uint16_t sprmPFAutoSpaceDN = 0x2438;
inline constexpr uint16_t sprmPFAdjustRight = 0x2448;
inline constexpr uint16_t sprmPDxaRight = 0x845D;
inline constexpr uint16_t sprmPDxaLeft = 0x845E;
inline constexpr uint16_t sprmPDxaLeft1 = 0x8460;
inline constexpr uint16_t sprmPJc = 0x2461;
// 0x6646 also has 3 in its top bits: a four-byte operand.
inline constexpr uint16_t sprmPHugePapx = 0x6646;
inline constexpr uint16_t sprmPTableDepth = 0x6649;

// Table properties.
inline constexpr uint16_t sprmTDyaRowHeight = 0x9407;
inline constexpr uint16_t sprmTPc = 0x360D;
inline constexpr uint16_t sprmTDxaAbs = 0x940E;
inline constexpr uint16_t sprmTDyaAbs = 0x940F;
// 0xD608 has 6 in its top bits, a variable operand; HasSprm reads its length as 16 bits, while
// other variable codes here use a one-byte length.
inline constexpr uint16_t sprmTDefTable = 0xD608;
inline constexpr uint16_t sprmTDefTableShd80 = 0xD609;
inline constexpr uint16_t sprmTDefTableShd = 0xD612;
inline constexpr uint16_t sprmTDefTableShd2nd = 0xD616;
inline constexpr uint16_t sprmTDefTableShd3rd = 0xD60C;
// 0xF614 has 7 in its top bits, so its operand is three bytes, a size that none of Sprm8, Sprm16
// or Sprm32 writes.
inline constexpr uint16_t sprmTTableWidth = 0xF614;
inline constexpr uint16_t sprmTBrcTopCv = 0xD61A;
inline constexpr uint16_t sprmTBrcLeftCv = 0xD61B;
inline constexpr uint16_t sprmTBrcBottomCv = 0xD61C;
inline constexpr uint16_t sprmTBrcRightCv = 0xD61D;
inline constexpr uint16_t sprmTWidthIndent = 0xF661;

// Section properties.
inline constexpr uint16_t sprmSFEndnote = 0x3012;
inline constexpr uint16_t sprmSPgnStart = 0x501C;
inline constexpr uint16_t sprmSBOrientation = 0x301D;
inline constexpr uint16_t sprmSXaPage = 0xB01F;
inline constexpr uint16_t sprmSYaPage = 0xB020;
inline constexpr uint16_t sprmSDxaLeft = 0xB021;
inline constexpr uint16_t sprmSDxaRight = 0xB022;
inline constexpr uint16_t sprmSDyaTop = 0x9023;
inline constexpr uint16_t sprmSDyaBottom = 0x9024;
inline constexpr uint16_t sprmSDzaGutter = 0xB025;
inline constexpr uint16_t sprmSDmPaperReq = 0x5026;

// Positions, sizes and indents in twips are 16-bit in the format, and Word accepts at most
// 22 inches either way. Larger values are held at that limit instead of being cut to their
// low 16 bits.
inline constexpr int32_t kMaxTwips = 31680;
// 31680 is 22 x 1440 twips per inch; ClampTwips(40000) gives 31680, where keeping only the low 16
// bits would give -25536.
inline int32_t ClampTwips(int32_t v) {
    return std::clamp(v, -kMaxTwips, kMaxTwips);
}
// Holds a value within the signed 16-bit range, so 40000 becomes 32767 and -40000 becomes -32768.
inline int32_t ClampI16(int32_t v) {
    return std::clamp<int32_t>(v, -32768, 32767);
}

// Each helper appends the two-byte code and then the operand; the caller must pick the one
// matching the code's operand size, or HasSprm misreads every later entry in the list.
inline void Sprm8(ByteBuffer& b, uint16_t sprm, uint32_t v) {
    b.U16(sprm);
    b.U8(v);
}
inline void Sprm16(ByteBuffer& b, uint16_t sprm, uint32_t v) {
    b.U16(sprm);
    b.U16(v);
}
inline void Sprm32(ByteBuffer& b, uint16_t sprm, uint32_t v) {
    b.U16(sprm);
    b.U32(v);
}
// A 16-bit twips operand, held within the format's range.
inline void SprmTwips(ByteBuffer& b, uint16_t sprm, int32_t v) {
    // ClampTwips runs before the cast, so the value passed on lies within plus or minus 31680; a
    // negative value becomes its 32-bit two's complement through the cast.
    Sprm16(b, sprm, static_cast<uint32_t>(ClampTwips(v)));
}

// Finds a sprm in a property list by walking it; true when present.
bool HasSprm(const ByteBuffer& list, uint16_t sprm);

}  // namespace orvel::writers::doc
