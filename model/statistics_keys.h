// Names of the statistics events that tests and tools read back. Each is counted where its
// constant is used (PDFStatistics::Count); a test asserts on the same constant, so a renamed
// event cannot leave a test counting something that no longer exists. Events nobody reads
// back keep their text at the Count site.
#pragma once

#include <string_view>

namespace orvel::model::events {

// Page objects.
inline constexpr std::string_view kSkewedMatrix = "skewed matrix";
// These texts are the keys that Count receives. Two constants with the same text would be counted
// as one event, so each text must stay unique across the whole list, not only within its group.
inline constexpr std::string_view kEmptyPolygon = "empty polygon";
inline constexpr std::string_view kEvenOddClipOfOneRectangleTwice =
    "even-odd clip of one rectangle twice";
inline constexpr std::string_view kChainCutBetweenDomains = "chain cut between domains";
inline constexpr std::string_view kSuperscriptWidth = "superscript width";

// Images.
inline constexpr std::string_view kEncodedImage = "image encoded";
// An identifier and its text need not match word for word: kEncodedImage reads "image encoded". A
// test names the constant, never the text, so editing a text here changes only what is recorded.
inline constexpr std::string_view kGreyImage = "grey image";
inline constexpr std::string_view kImageMaskOfAnotherSize = "image mask of another size";
inline constexpr std::string_view kImageStripOfAnotherScale = "image strip of another scale";
inline constexpr std::string_view kSideBySideStripsJoined = "side-by-side image strips joined";
inline constexpr std::string_view kStackedStripsJoined = "stacked image strips joined";
inline constexpr std::string_view kSoftMaskResampled = "soft mask of another size resampled";
inline constexpr std::string_view kImageUpscaleLimited = "image upscale limited";
inline constexpr std::string_view kImageAtAnotherAngle = "image at another angle";
inline constexpr std::string_view kImageNotCovered = "image not covered";

// Fonts and text.
inline constexpr std::string_view kToUnicodeStuttered = "ToUnicode stuttered";
inline constexpr std::string_view kFontMatchedToDingbat = "font matched to a dingbat font";
inline constexpr std::string_view kFontProgramShared = "font program shared by identical streams";
inline constexpr std::string_view kType3GlyphEmpty = "Type3 glyph empty";
inline constexpr std::string_view kType3GlyphImagesOnly = "Type3 glyph images only";
inline constexpr std::string_view kType3GlyphRecognised = "Type3 glyph recognised";
inline constexpr std::string_view kTextOfSeveralUnits = "text of several units";
inline constexpr std::string_view kUnmappedRun = "unmapped run";

// Page content.
inline constexpr std::string_view kClipContainerMade = "clip container made";
inline constexpr std::string_view kShading = "shading";
inline constexpr std::string_view kAppearanceStringTooLong = "appearance string too long";

// Layout.
inline constexpr std::string_view kDuplicateTextExactRepeat = "duplicate text: exact repeat";
inline constexpr std::string_view kDuplicateTextStrokedAndFilled =
    "duplicate text: stroked and filled";
inline constexpr std::string_view kThinRectangleToHorizontalLine =
    "thin rectangle to horizontal line";
inline constexpr std::string_view kThinRectangleToVerticalLine = "thin rectangle to vertical line";
inline constexpr std::string_view kUnderlineFromRulingLine = "underline from ruling line";
inline constexpr std::string_view kStrikethroughFromRulingLine = "strikethrough from ruling line";
inline constexpr std::string_view kSpaceOverTextRemovedAtLowerMark =
    "space over text removed at the lower mark";
inline constexpr std::string_view kSubDomains = "sub-domains";

// Tables and text boxes.
inline constexpr std::string_view kTableBuildHoldsTextBox = "table build: holds a text box";
inline constexpr std::string_view kTableGrammarTables = "table grammar: tables";
inline constexpr std::string_view kTableGrammarRows = "table grammar: rows";
inline constexpr std::string_view kTableGrammarTablesMade = "table grammar: tables made";
inline constexpr std::string_view kTableGridTablesMade = "table grid: tables made";
// The figures in these texts are part of the key itself. Changing them renames the event for
// anyone reading the statistics by text, while tests that use the constant keep passing.
inline constexpr std::string_view kTableGridFewerThanSixCharacters =
    "table grid: fewer than 6 characters";
inline constexpr std::string_view kTableGridMoreThan5000Lines = "table grid: more than 5000 lines";
inline constexpr std::string_view kTextBoxMade = "text box: made";
inline constexpr std::string_view kTextBoxPictureFrames = "text box: picture frames";
inline constexpr std::string_view kTextBoxTooSmall = "text box: too small";

// Document and conversion.
inline constexpr std::string_view kOpenFailed = "open failed";
inline constexpr std::string_view kOpenNoPassword = "open: no password";
inline constexpr std::string_view kParagraphRefused = "paragraph refused";
inline constexpr std::string_view kComplexPage = "complex page";
inline constexpr std::string_view kPageDrawnAsOnePicture = "page drawn as one picture";
inline constexpr std::string_view kRenderEmptyPageArea = "render: empty page area";
inline constexpr std::string_view kRenderPixelLimitExceeded = "render: pixel limit exceeded";
inline constexpr std::string_view kNoOcrEngine = "no OCR engine";
inline constexpr std::string_view kOcrFailed = "OCR failed";
// The trailing space is part of the key. The recorded event is this text with the kind number
// appended, so a reader must build that same string and cannot compare against the constant alone.
inline constexpr std::string_view kOcrResultKind =
    "OCR result kind ";  // followed by the result kind, 0 to 10

}  // namespace orvel::model::events
