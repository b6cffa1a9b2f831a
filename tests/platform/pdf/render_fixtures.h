// Small PDFs, one per feature family of the page renderer, written at test
// time with the PdfBuilder (and by cairo and Ghostscript where they are
// installed).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::test {

struct RenderFixture {
    std::string name;
    std::filesystem::path pdf;
    double dpi = 150;  // the resolution the benchmark draws it at
};

// The names of the feature families: paths, text, type3, images, shadings,
// patterns, transparency, forms-layers, cairo, ghostscript.
std::vector<std::string> FeatureFamilies();

// Writes the fixture of one family into `folder`; an empty path when the
// program that makes it (cairo, Ghostscript) is missing.
std::filesystem::path WriteFeatureFixture(const std::string& family,
                                          const std::filesystem::path& folder);

// A page made by cairo (python3-cairo) with text, gradients, alpha, a
// dashed curve and an image; empty path when cairo is missing.
std::filesystem::path WriteCairoFixture(const std::filesystem::path& folder);

// A page made by Ghostscript from PostScript: embedded Type 1 text, curves,
// an image; empty path when Ghostscript is missing.
std::filesystem::path WriteGhostscriptFixture(const std::filesystem::path& folder);

// The pages of the benchmark: a text page, a vector-heavy page, an image page, a page
// clipped by thousands of squares (drawn at 72 dpi) and a poster with a soft-masked picture.
std::vector<RenderFixture> WriteBenchmarkFixtures(const std::filesystem::path& folder);

}  // namespace orvel::test
