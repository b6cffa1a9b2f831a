// Damaged and hostile content streams, with what the interpreter keeps of
// each: shared by the interpreter's tests and the renderer's, which draw
// the same streams.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/pdf/interpreter.h"

namespace orvel::pdf {

struct Damaged {
    const char* name;
    std::string content;
    // The dump of what survives (nullptr: only the report is checked).
    const char* dump;
    // Asserts on the interpreter's report; nullptr in the rows that check no counter.
    std::function<void(const InterpretReport&)> check;
};

// The dump of the one stroked path "0 0 m 1 1 l S" that almost every row carries, so a row passes
// only if interpretation reaches that path past the damage and keeps it.
inline const char* kLine = "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n";

// Builds the large inputs: Repeat("[", 20000) is 20,000 opening brackets.
inline std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Each row puts the good path before, after or between damage.
inline std::vector<Damaged> DamagedContentRows() {
    // Worked counts: in TooFewOperands "5 l", "1 re" and "1 0 0 cm" lack operands, giving 3;
    // UnknownOperatorsAreSkipped counts foo, bar and xyz, but inside BX and EX nothing is counted;
    // UnbalancedSaveRestore counts the two leading Q, not the three q left open; DeepSaveNesting
    // has 5,000 q and 5,001 Q, one restore too many; in UnbalancedMarkedContent the stray EMC
    // counts as one, and the unclosed /A still wraps the path.
    return {
        {"UnbalancedSaveRestore", "Q Q 0 0 m 1 1 l S q q q", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.unbalanced_restores, 2); }},
        {"UnknownOperatorsAreSkipped", "foo 1 2 bar 0 0 m 1 1 l S xyz", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.unknown_operators, 3); }},
        {"UnknownOperatorsInsideBXAreExpected", "BX newop 1 2 3 sideways EX 0 0 m 1 1 l S", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.unknown_operators, 0); }},
        {"TooFewOperands", "5 l 1 re 0 0 m 1 1 l S 1 0 0 cm", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.bad_operands, 3); }},
        {"WrongOperandTypes", "/N 5 re (a) w 0 (x) m 0 0 m 1 1 l S [1 (a)] 0 d", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.bad_operands, 3); }},
        {"HugeIntegerOperands", "1e300 J -1e300 j 1e300 Tr 0 0 m 1 1 l S", kLine, nullptr},
        {"ExtraOperandsAreIgnored", "7 8 9 0 0 m 1 1 l S", kLine, nullptr},
        {"HugeAndBrokenNumbers",
         "1e400 0 0 1 0 0 cm 99999999999999999999 5 m --3 4 l 1.2.3 .5 l S 0 0 m 1 1 l S", nullptr,
         nullptr},
        {"UnterminatedString", "0 0 m 1 1 l S BT /F1 12 Tf (abc", kLine, nullptr},
        {"UnterminatedArrayAndDict", "0 0 m 1 1 l S [1 2 << /A [3", kLine, nullptr},
        {"DeepNesting", "0 0 m 1 1 l S " + Repeat("[", 20000) + Repeat("<<", 10000) + " TJ", kLine,
         nullptr},
        {"ManyBareOperands", Repeat("1 ", 300000) + "0 0 m 1 1 l S", kLine, nullptr},
        {"PileOfLongArrays", Repeat("[" + Repeat("1 ", 60000) + "] ", 40) + "0 0 m 1 1 l S", kLine,
         [](const InterpretReport& r) { EXPECT_GE(r.bad_operands, 1); }},
        {"StrayDelimiters", ") ] } > { 0 0 m 1 1 l S >>", kLine, nullptr},
        {"BinaryGarbage", std::string("0 0 m 1 1 l S \x00\xff\x80\x01\x02(\x03 \x7f", 20), kLine,
         nullptr},
        {"TextWithoutFontOrBT", "BT (abc) Tj ET (x) Tj [(y)] TJ 0 0 m 1 1 l S", kLine,
         [](const InterpretReport& r) { EXPECT_GE(r.missing_resources, 3); }},
        {"MissingResources", "/Nope Do /F9 12 Tf /CSx cs /GSx gs /Shx sh /P9 scn 0 0 m 1 1 l S",
         kLine, [](const InterpretReport& r) { EXPECT_EQ(r.missing_resources, 5); }},
        {"UnbalancedMarkedContent", "EMC /A BMC 0 0 m 1 1 l S",
         "container /A m=[1 0 0 1 0 0] clip=-\n"
         "  path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n",
         [](const InterpretReport& r) { EXPECT_EQ(r.unbalanced_restores, 1); }},
        {"ClipWithoutPath", "W n W* 0 0 m 1 1 l S", kLine, nullptr},
        {"PatternColourWithoutName", "/Pattern cs 1 scn 0.5 g 0 0 m 1 1 l S", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.bad_operands, 1); }},
        {"DeepSaveNesting", Repeat("q ", 5000) + "0 0 m 1 1 l S " + Repeat("Q ", 5001), kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.unbalanced_restores, 1); }},
        // The data runs to the end; the image keeps what there is.
        {"InlineImageWithoutEI", "0 0 m 1 1 l S BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02",
         "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n"
         "image 2x2 bpc=8 cs=DeviceGray inline m=[1 0 0 1 0 0] clip=-\n",
         nullptr},
        {"InlineImageWithoutSize", "BI /CS /G ID abc EI 0 0 m 1 1 l S", kLine,
         [](const InterpretReport& r) { EXPECT_EQ(r.skipped_images, 1); }},
        {"InlineImageDataHoldingEI", "BI /W 4 /H 1 /BPC 8 /CS /G ID  EI  EI 0 0 m 1 1 l S",
         "image 4x1 bpc=8 cs=DeviceGray inline m=[1 0 0 1 0 0] clip=-\n"
         "path op=1 crc=ea2364ab : 0 0 m 1 1 l m=[1 0 0 1 0 0] clip=-\n",
         nullptr},
    };
}

}  // namespace orvel::pdf
