// The content-stream interpreter: turns a page, a form XObject or a Type3
// glyph procedure into the element tree of element.h.
//
//   Instance instance;
//   auto doc = Document::Open(path);
//   ElementList page = InterpretPage(doc->page(0));
//   std::cout << DumpElements(page);
//
// Damaged or hostile content never makes these calls fail or run away:
// unknown operators, operators with too few or wrong operands, unbalanced
// q/Q and EMC, missing resources and undecodable images are skipped (and
// counted in the report); forms nest at most InterpreterOptions::
// max_form_depth deep and a form that calls itself is not entered again;
// the total work of one call is bounded by max_operators and max_elements.
//
// Only a page whose content cannot be read at all throws: none of these
// calls throws for bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/pdf/cos.h"
#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/font.h"

namespace orvel::pdf {

// What the interpreter skipped, for logs and tests.
struct InterpretReport {
    int unknown_operators = 0;    // operators PDF does not define
    int bad_operands = 0;         // too few operands or operands of the wrong type
    int unbalanced_restores = 0;  // Q without q, EMC without BMC/BDC, ET without BT
    int missing_resources = 0;    // fonts, XObjects, colour spaces, ... not found or unusable
    int skipped_forms = 0;        // depth limit or a form that calls itself
    int skipped_images = 0;       // images without a usable size, or too large inline images
    int unreadable_streams = 0;   // content streams that could not be decoded
    int skipped_clips = 0;        // clipping paths past max_clip_paths
    bool truncated = false;       // max_operators or max_elements was reached

    int total() const {
        return unknown_operators + bad_operands + unbalanced_restores + missing_resources +
               skipped_forms + skipped_images + unreadable_streams + skipped_clips +
               (truncated ? 1 : 0);
    }
};

struct InterpreterOptions {
    // Form XObjects inside forms (and glyph procedures inside them): deeper
    // ones are left out, since real files rarely nest more than a few levels
    // and recursive files nest forever.
    int max_form_depth = 16;
    // q without Q: deeper saves are ignored (with their Q).
    int max_save_depth = 1024;
    // Clipping paths in force at once: real pages intersect a few dozen at
    // most, and each new one copies the list, so a page of thousands of W
    // operators without Q would take quadratic time. Further ones are left
    // out (and counted).
    std::size_t max_clip_paths = 4096;
    // Work limits of one call, forms included: a file whose forms use
    // each other many times over would otherwise expand exponentially.
    std::size_t max_operators = 10'000'000;
    std::size_t max_elements = 1'000'000;
    // Shared font cache (font.h; may be null: the call uses its own). Keep
    // one per document and thread to read each font once per document.
    std::shared_ptr<FontCache> fonts;
    // Filled when given.
    InterpretReport* report = nullptr;
    // Called every kOperatorsBetweenTurns operators when given: a thread that interprets
    // pages while others wait on it for short work of its own does that work there. It
    // must not use the PDF layer.
    std::function<void()> meanwhile;
    static constexpr std::size_t kOperatorsBetweenTurns = 16;
};

// The page's content streams (each decoded on its own; an undecodable one is
// skipped and counted) with the page's resources.
ElementList InterpretPage(const Page& page, const InterpreterOptions& options = {});

// Any content with the resources it names.
ElementList InterpretContent(std::span<const std::uint8_t> content, const CosObject& resources,
                             const InterpreterOptions& options = {});

// A form XObject's content in form space (identity matrix, no clip, default
// graphic state). `parent_resources` serve a form without /Resources. The
// same call reads any content stream with its own /Resources: annotation
// appearances, tiling pattern cells (Pattern::cos()) and the /G group of a
// soft mask.
ElementList InterpretForm(const CosObject& form, const CosObject& parent_resources = {},
                          const InterpreterOptions& options = {});

// A Type3 glyph procedure (a stream of the font's /CharProcs) with the
// resources the glyph uses (the font's /Resources, else the page's). Colour
// operators after d1 are ignored, as PDF asks for uncoloured glyphs.
ElementList InterpretGlyphProcedure(const CosObject& char_proc, const CosObject& resources,
                                    const InterpreterOptions& options = {});

}  // namespace orvel::pdf
