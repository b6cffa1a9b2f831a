// Naming the glyphs of a font program from their shapes, and identifying the known font
// a subset was cut from.
#include <algorithm>
#include <cstdint>

#include "model/fonts/font_file.h"
#include "model/glyphs/glyph_bitmap.h"
#include "model/glyphs/glyph_database.h"
#include "model/glyphs/glyph_names.h"
#include "model/unicode_text.h"

namespace orvel::model {
namespace {

// Names the glyphs of an embedded font program by rendering each one and matching its bitmap
// against stored shapes, each tagged with a font and a code. Glyphs that no shape matches can fall
// back to an OCR engine. IdentifyFont guesses every glyph once with voting on, picks the font with
// the most votes, then tests which lookup tables explain the program's own glyph names.
// GuessAllGlyphNames then reruns every guess, with an OCR mode chosen from the counters that pass
// left. GuessGlyphName reads the state these steps set: the vote list, the four table flags, the
// OCR counters and mode, and rendered_glyphs_.
constexpr int kToleranceUnknownFont = 8;
constexpr int kToleranceKnownFont = 5;

// True only when both names are present and equal, so a null on either side counts as no match
// rather than an error.
bool NameIs(const char* a, const char* b) {
    return a && b && std::string_view(a) == b;
}

}  // namespace

// Tallies one shape match for a font. hits counts the matches, distance_sum adds up their
// distances for tie-breaking, and exact_hits counts the zero-distance ones. Once kMaxFontVotes
// fonts are listed, any font seen for the first time after that is not recorded.
void PDFFontFile::AddFontVote(int font_id, int distance) {
    for (auto& vote : font_votes_) {
        if (vote.font_id == font_id) {
            ++vote.hits;
            vote.distance_sum += distance;
            vote.exact_hits += distance == 0;
            return;
        }
    }
    if (int(font_votes_.size()) < kMaxFontVotes) {
        font_votes_.push_back({font_id, 1, distance, distance == 0 ? 1 : 0});
    }
}

// Drops any existing engine first, so a failed reload leaves ocr_loaded_ false and no old engine
// in place. The ocr_paths_ callback fills in the data path and the library. A missing callback, a
// false return from it or a missing loader all end with no engine and a false result.
bool PDFFontFile::LoadOcrEngine() {
    std::lock_guard guard(GlyphOcrLock());
    ocr_engine_.reset();
    ocr_loaded_ = false;
    if (!ocr_paths_) {
        return false;
    }
    std::string data_path;
    std::string library;
    if (!ocr_paths_(data_path, library)) {
        return false;
    }
    ocr_data_path_ = data_path;
    if (const GlyphOcrLoader loader = GetGlyphOcrLoader()) {
        ocr_engine_ = loader(ocr_data_path_, library);
    }
    ocr_loaded_ = ocr_engine_ != nullptr;
    return ocr_loaded_;
}

bool PDFFontFile::RecognizeGlyph(const OcrGlyphRequest& request,
                                 std::vector<OcrGlyphEntry>& entries) {
    // LoadOcrEngine takes this same lock again while this guard still holds it, so GlyphOcrLock
    // has to let one thread lock it twice. The engine is loaded on first use, and after a failed
    // load it is tried again on every call.
    std::lock_guard guard(GlyphOcrLock());
    if (!ocr_loaded_ && !LoadOcrEngine()) {
        return false;
    }
    return ocr_engine_->Recognize(request, entries);
}

bool PDFFontFile::MayReadWithOcr(int glyph) const {
    // Glyph 0 is .notdef, what a font draws for a character it lacks: never a character.
    if (glyph <= 0 || (ocr_glyphs_ && !ocr_glyphs_(glyph))) {
        return false;
    }
    // A glyph whose own name says what it is needs no reading, unless the names lie.
    const char* own = program_glyph_name(glyph);
    // With no own name, or when names_say_nothing_ is set, every glyph above 0 that passes the
    // ocr_glyphs_ filter may be read.
    if (own == nullptr || names_say_nothing_) {
        return true;
    }
    // A named glyph is read only when its name maps to a value below 0x20, and any negative result
    // counts as below. The three ligature codes are the exception: for them reading is skipped, as
    // for names above that range.
    const int value = GlyphNameToUnicode(own);
    return value < 0x20 && value != kCodeLigatureTh && value != kCodeLigatureFj &&
           value != kCodeLigatureFt;
}

// Returns the best name for one glyph, or nullopt. A known_font below 0 means no font is known
// yet. With vote set, each shape match of a non-zero glyph counts toward IdentifyFont's choice.
std::optional<std::string> PDFFontFile::GuessGlyphName(FT_Face face, int glyph, int known_font,
                                                       bool vote) {
    if (!shape_naming_) {
        return std::nullopt;
    }
    const auto rendered = RenderGlyphForMatching(face, FT_UInt(glyph));
    if (!rendered) {
        return std::nullopt;
    }
    // Only glyphs that leave ink count toward rendered_glyphs_, which is the denominator of
    // IdentifyFont's half-of-all-glyphs test.
    if (!rendered->bits.empty()) {
        ++rendered_glyphs_;
    }

    std::vector<Candidate> candidates;
    const int tolerance = known_font < 0 ? kToleranceUnknownFont : kToleranceKnownFont;
    // resume carries the matcher's position from one call to the next. The loop gathers one match
    // per call and ends once the matcher leaves resume negative.
    int resume = 0;
    while (resume >= 0) {
        int font_id = -1;  // every font: the known font only narrows the tolerance
        int code = 0;
        int distance = 0;
        const auto name = MatchGlyphBitmap(rendered->bits, rendered->advance, rendered->left,
                                           rendered->top, rendered->width, rendered->rows, font_id,
                                           code, resume, distance, tolerance);
        if (!name) {
            // An empty bitmap with a positive advance becomes space. That happens only after the
            // search has ended with no candidate at all; any other empty result just moves on to
            // the matcher's next answer.
            const bool blank = rendered->width == 0 && rendered->rows == 0;
            if (blank && rendered->advance > 0 && candidates.empty() && resume < 0) {
                return std::string("space");
            }
            continue;
        }
        // Glyph 0 accepts only a .notdef match, and its matches never vote.
        if (glyph == 0 && *name != ".notdef") {
            continue;
        }
        if (vote && glyph != 0) {
            AddFontVote(font_id, distance);
        }
        // Matches beyond kMaxCandidates still vote but are not kept. A samekh match has its
        // distance raised by a tenth, rounded down: 20 becomes 22, but 5 stays 5. So from distance
        // 10 up, an equally close shape with another name wins the minimum below.
        if (int(candidates.size()) < kMaxCandidates) {
            Candidate c{*name, font_id, distance, code, false};
            if (c.name == "samekh") {
                c.distance = c.distance * 11 / 10;
            }
            candidates.push_back(std::move(c));
        }
    }

    // OCR is consulted only when no shape matched, the glyph index is below 256, the bitmap has
    // rows, and MayReadWithOcr agrees. Every reading that has a glyph name raises ocr_candidates_,
    // and ocr_flagged_ as well when flagged, whether or not ocr_mode_ lets it through.
    // GuessAllGlyphNames chooses the mode from those totals.
    if (candidates.empty() && glyph < 256 && rendered->rows > 0 && MayReadWithOcr(glyph)) {
        OcrGlyphRequest request;
        request.bits = rendered->bits;
        request.width = rendered->width;
        request.rows = rendered->rows;
        request.bytes_per_row = GlyphBitmapPitch(rendered->width);
        request.top = rendered->top;
        std::vector<OcrGlyphEntry> entries;
        if (RecognizeGlyph(request, entries)) {
            for (const auto& entry : entries) {
                const char* name = AdobeGlyphNameOf(entry.character);
                if (!name) {
                    continue;
                }
                ++ocr_candidates_;
                ocr_flagged_ += entry.flagged;
                // Mode 0 takes every reading, mode 1 only unflagged ones, mode 2 only flagged
                // ones.
                const bool take = ocr_mode_ == 0 || (ocr_mode_ == 1 && !entry.flagged) ||
                                  (ocr_mode_ == 2 && entry.flagged);
                if (take && int(candidates.size()) < kMaxCandidates) {
                    // OCR candidates carry no font and no code. entry.value times 1000, truncated
                    // to int, is the distance compared below.
                    candidates.push_back({name, -1, int(entry.value * 1000), -1, false});
                }
            }
        }
    }

    const char* own = program_glyph_name(glyph);
    if (own) {
        for (const auto& c : candidates) {
            if (c.name == own) {
                return std::string(own);
            }
        }
        for (const auto& c : candidates) {
            if ((NameIs(own, "I") && c.name == "l") || (NameIs(own, "l") && c.name == "I")) {
                return std::nullopt;
            }
        }
    }
    // gname holds the hex and decimal readings that ParseGName gives for the own name. It is empty
    // when there is no own name or the name does not parse. exclude_unless can only shrink the
    // live set. Most filters below run only when any_live finds a survivor, so such a filter
    // cannot empty the set.
    const auto gname = own ? ParseGName(own) : std::nullopt;
    auto exclude_unless = [&candidates](auto keep) {
        for (auto& c : candidates) {
            if (!c.excluded && !keep(c)) {
                c.excluded = true;
            }
        }
    };
    auto any_live = [&candidates](auto pred) {
        return std::any_of(candidates.begin(), candidates.end(),
                           [&](const Candidate& c) { return !c.excluded && pred(c); });
    };

    // With a known font, each enabled table adds a candidate from the own name's numeric reading.
    // The database tables give the name of that code in the known font; the WinAnsi tables give
    // the encoding's name, for values 0 to 255 only. These candidates enter at distance 0, so no
    // shape match can be closer. Then, if any live candidate belongs to the known font, all the
    // others are excluded.
    if (known_font >= 0) {
        if (gname) {
            auto add_database = [&](int value) {
                if (value < 0) {
                    return;
                }
                if (auto name = FindGlyphNameByFontCode(known_font, value)) {
                    candidates.push_back({*name, known_font, 0, value, false});
                }
            };
            auto add_winansi = [&](int value) {
                if (value < 0 || value > 255) {
                    return;
                }
                if (const char* name = WinAnsiGlyphName(value)) {
                    candidates.push_back(
                        {name, known_font, 0, FindGlyphCodeByName(known_font, name), false});
                }
            };
            if (hex_database_) {
                add_database(gname->hex);
            }
            if (decimal_database_) {
                add_database(gname->decimal);
            }
            if (hex_winansi_) {
                add_winansi(gname->hex);
            }
            if (decimal_winansi_) {
                add_winansi(gname->decimal);
            }
        }
        if (any_live([&](const Candidate& c) { return c.font_id == known_font; })) {
            exclude_unless([&](const Candidate& c) { return c.font_id == known_font; });
        }
    }

    // With no table enabled, narrowing relies on the glyph index and the own name. First it keeps
    // candidates whose code equals the glyph index. Next it keeps the WinAnsi name of the hex
    // reading, or else of the decimal one, if some live candidate has it. Last it keeps candidates
    // whose code equals the hex reading. Each step runs only when it leaves a survivor.
    if (!hex_database_ && !decimal_database_ && !hex_winansi_ && !decimal_winansi_) {
        if (any_live([&](const Candidate& c) { return c.code == glyph; })) {
            exclude_unless([&](const Candidate& c) { return c.code == glyph; });
        }
        if (gname) {
            auto winansi = [](int value) {
                return value >= 0 && value <= 255 ? WinAnsiGlyphName(value) : nullptr;
            };
            const char* wanted = nullptr;
            for (const char* name : {winansi(gname->hex), winansi(gname->decimal)}) {
                if (name && any_live([&](const Candidate& c) { return c.name == name; })) {
                    wanted = name;
                    break;
                }
            }
            if (wanted) {
                exclude_unless([&](const Candidate& c) { return c.name == wanted; });
            }
            if (any_live([&](const Candidate& c) { return c.code == gname->hex; })) {
                exclude_unless([&](const Candidate& c) { return c.code == gname->hex; });
            }
        }
    }

    // best is the smallest live distance; if nothing is live it stays -1 and nothing is returned.
    // Among the closest, names that FindLatinGlyph knows are preferred, and the earliest candidate
    // wins what is left. Example: live distances 4, 2 and 2 keep both 2s; if only the second is a
    // Latin glyph, it is returned.
    int best = -1;
    for (const auto& c : candidates) {
        if (!c.excluded && (best < 0 || c.distance < best)) {
            best = c.distance;
        }
    }
    exclude_unless([best](const Candidate& c) { return c.distance == best; });
    if (any_live([](const Candidate& c) { return FindLatinGlyph(c.name) != nullptr; })) {
        exclude_unless([](const Candidate& c) { return FindLatinGlyph(c.name) != nullptr; });
    }
    for (const auto& c : candidates) {
        if (!c.excluded) {
            return c.name;
        }
    }
    return std::nullopt;
}

// Guesses every glyph once with voting on and no known font. The OCR counters restart at zero and
// mode 0 admits every reading, so this pass also measures how many OCR readings get flagged.
int PDFFontFile::IdentifyFont(FT_Face face) {
    ocr_candidates_ = 0;
    ocr_flagged_ = 0;
    ocr_mode_ = 0;
    std::vector<std::optional<std::string>> names(static_cast<std::size_t>(glyph_count_));
    for (int g = 0; g < glyph_count_; ++g) {
        names[std::size_t(g)] = GuessGlyphName(face, g, -1, true);
    }

    // Counts glyphs from 1 up that have both an own name and a guess. A table flag is switched on
    // when at least three quarters of them match it, in integer arithmetic: 5 named glyphs need 3.
    // A match means the guess equals the WinAnsi name of the hex or decimal reading of the glyph's
    // own name. Flags only ever go from false to true.
    int named = 0, hex_hits = 0, decimal_hits = 0;
    for (int g = 1; g < glyph_count_; ++g) {
        const char* own = program_glyph_name(g);
        const auto& got = names[std::size_t(g)];
        if (!own || !got) {
            continue;
        }
        ++named;
        if (const auto value = ParseGName(own)) {
            auto winansi = [](int v) { return v >= 0 && v <= 255 ? WinAnsiGlyphName(v) : nullptr; };
            hex_hits += NameIs(winansi(value->hex), got->c_str());
            decimal_hits += NameIs(winansi(value->decimal), got->c_str());
        }
    }
    if (named > 1) {
        hex_winansi_ = hex_winansi_ || hex_hits >= named * 3 / 4;
        decimal_winansi_ = decimal_winansi_ || decimal_hits >= named * 3 / 4;
    }

    // The winner has the most hits. A lower distance_sum breaks a tie, and on a full tie the
    // earlier entry is kept.
    const FontVote* winner = nullptr;
    for (const auto& vote : font_votes_) {
        if (!winner || vote.hits > winner->hits ||
            (vote.hits == winner->hits && vote.distance_sum < winner->distance_sum)) {
            winner = &vote;
        }
    }
    // A font is claimed only with more than two hits making up at least half of the rendered
    // glyphs. With 15 rendered glyphs, 8 hits give 800/15 = 53 and pass; 7 hits give 46 and fail.
    if (!winner || winner->hits <= 2 || rendered_glyphs_ <= 0 ||
        winner->hits * 100 / rendered_glyphs_ < 50) {
        return -1;
    }
    const int font = winner->font_id;
    // When glyph_names_ is empty the table checks are skipped and the winning font is returned as
    // it is.
    if (glyph_names_.empty()) {
        return font;
    }

    // Second pass, with the chosen font and no voting. A named glyph whose name does not parse
    // stops the scan, and then no flag changes. Unnamed glyphs and glyphs with no guess are
    // skipped. After a full scan with more than one glyph seen, each table whose lookup reproduces
    // at least three quarters of the guesses is switched on.
    int seen = 0, hex_db = 0, hex_ansi = 0, dec_db = 0, dec_ansi = 0;
    int g = 1;
    for (; g < glyph_count_; ++g) {
        const char* own = program_glyph_name(g);
        if (!own) {
            continue;
        }
        const auto value = ParseGName(own);
        if (!value) {
            break;
        }
        const auto got = GuessGlyphName(face, g, font, false);
        if (!got) {
            continue;
        }
        ++seen;
        auto database = [font](int v) {
            return v >= 0 ? FindGlyphNameByFontCode(font, v) : std::nullopt;
        };
        auto winansi = [](int v) { return v >= 0 && v <= 255 ? WinAnsiGlyphName(v) : nullptr; };
        hex_db += database(value->hex) == *got;
        hex_ansi += NameIs(winansi(value->hex), got->c_str());
        dec_db += database(value->decimal) == *got;
        dec_ansi += NameIs(winansi(value->decimal), got->c_str());
    }
    if (g >= glyph_count_ && seen > 1) {
        const int needed = seen * 3 / 4;
        hex_database_ = hex_database_ || hex_db >= needed;
        hex_winansi_ = hex_winansi_ || hex_ansi >= needed;
        decimal_database_ = decimal_database_ || dec_db >= needed;
        decimal_winansi_ = decimal_winansi_ || dec_ansi >= needed;
    }
    return font;
}

// Picks the OCR mode from the counters IdentifyFont left. With 3 or fewer readings every reading
// is taken; otherwise the majority side wins. 6 flagged out of 10 (12 > 10) keeps only flagged
// readings; 5 out of 10 keeps only unflagged ones. Every slot is reset first, so a glyph with no
// guess ends up empty.
void PDFFontFile::GuessAllGlyphNames(FT_Face face) {
    if (ocr_candidates_ <= 3) {
        ocr_mode_ = 0;
    } else {
        ocr_mode_ = ocr_flagged_ * 2 > ocr_candidates_ ? 2 : 1;
    }
    guessed_names_.assign(std::size_t(glyph_count_), NameSlot{});
    for (int g = 0; g < glyph_count_; ++g) {
        if (auto name = GuessGlyphName(face, g, known_font_, false)) {
            guessed_names_[std::size_t(g)] = {true, std::move(*name)};
        }
    }
}

}  // namespace orvel::model
