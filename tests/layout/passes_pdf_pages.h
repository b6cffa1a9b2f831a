// The shapes of a PDF page made by another program, loaded into a page
// domain and transformed into twips (y down from the top of the page).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "model/color_collector.h"
#include "model/objects/shape_import.h"
#include "passes_fixtures.h"
#include "platform/pdf/document.h"
#include "platform/pdf/interpreter.h"

namespace orvel::testing_passes {

inline void AddPaths(const pdf::ElementList& elements, PDFObjectDomain& domain,
                     PDFColorTransformCollection* transforms) {
    for (const auto& e : elements) {
        if (const auto* path = e->as<pdf::PathElement>()) {
            PDFGraphicState gs;
            gs.SetFromElementState(path->gstate, transforms);
            if (auto shape = ShapeFromPathElement(*path, path->matrix, gs)) {
                domain.Add(std::move(shape));
            }
        } else if (const auto* c = e->as<pdf::ContainerElement>()) {
            AddPaths(c->content, domain, transforms);
        } else if (const auto* g = e->as<pdf::GroupElement>()) {
            AddPaths(g->content, domain, transforms);
        }
    }
}

// The paths of the first page; needs a pdf::Instance alive.
inline void LoadPagePaths(const std::filesystem::path& file, Page* page,
                          PDFColorTransformCollection* transforms) {
    auto doc = pdf::Document::Open(file);
    const pdf::Page first = doc->page(0);
    const pdf::FixedRect box = first.mediaBox();
    const int width = static_cast<int>((int64_t{box.right - box.left} * 20) >> 16);
    const int height = static_cast<int>((int64_t{box.top - box.bottom} * 20) >> 16);
    page->domain.SetPageSize(std::abs(width), std::abs(height));
    AddPaths(pdf::InterpretPage(first), page->domain, transforms);
    pdf::FixedMatrix flip;
    flip.d = -pdf::kFixedOne;
    flip.h = -std::min(box.left, box.right);
    flip.v = std::max(box.top, box.bottom);
    page->domain.TransformChildren(flip);
}

}  // namespace orvel::testing_passes
