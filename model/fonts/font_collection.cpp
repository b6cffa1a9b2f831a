/*
 * Finds or loads font programs and fonts so that a document holds each of them once.
 * PDFFontFileCollection looks an embedded stream up first by object id, then by identical bytes,
 * and parses it only when neither matches, counting each outcome in the document's statistics.
 * Installed files come from the process's cache, and PreloadFiles parses several of them in
 * parallel so that the later FindOrLoadFile calls find them there. PDFFontCollection keys each
 * loaded font by object id plus PDFFont::IsSameFont, and hands every new font the page resources,
 * the program collection and the installed-font source before it loads. Resource names map to font
 * dictionaries, which resolve back through FindFont.
 */
#include "model/fonts/font_collection.h"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>

#include "model/document_state.h"
#include "model/fonts/font_file.h"
#include "model/fonts/installed_font_programs.h"
#include "model/statistics_keys.h"
#include "platform/pdf/document.h"

namespace orvel::model {

// --- PDFFontFileCollection ---------------------------------------------------------------

PDFFontFileCollection::PDFFontFileCollection() : installed_cache_(&InstalledFontPrograms()) {}

PDFFontFileCollection::~PDFFontFileCollection() {
    RemoveAll();
}

// Events are counted only once SetDocument has given a document; until then they are dropped.
void PDFFontFileCollection::Count(std::string_view event) const {
    if (document_) {
        document_->statistics.Count(event);
    }
}

PDFFontFile* PDFFontFileCollection::FindOrLoadEmbedded(const pdf::CosObject& stream, int known_font,
                                                       bool shape_naming, int encoding_kind,
                                                       OcrGlyphFilter ocr_glyphs) {
    if (!stream.isStream()) {
        return nullptr;
    }
    // The id lookup comes first because it is the cheapest. It also finds a program that an
    // earlier byte match reached under another id, since that match records the id below.
    if (stream.isIndirect()) {
        const auto id = std::uint32_t(stream.objectNumber());
        for (const auto& program : programs_) {
            if (program->HasCosId(id)) {
                return program.get();
            }
        }
    }
    for (const auto& program : programs_) {
        if (program->IsSameStream(stream)) {
            Count(events::kFontProgramShared);
            // A direct stream has no object number to learn, so the next request for it compares
            // bytes again.
            if (stream.isIndirect()) {
                program->AddCosId(std::uint32_t(stream.objectNumber()));
            }
            return program.get();
        }
    }
    auto program = std::make_unique<PDFFontFile>();
    PDFDocumentState* document = document_;
    // The lambda holds the document pointer as it is now, so a later SetDocument does not change
    // what this program's callback passes on.
    program->SetOcrPathCallback([document](std::string& data_path, std::string& library) {
        return OcrPathsCallback(data_path, library, document);
    });
    program->SetOcrGlyphs(std::move(ocr_glyphs));
    // A failed load is not stored, so the same stream is parsed again, and counted again, on its
    // next request.
    if (!program->LoadFromStream(stream, known_font, shape_naming, encoding_kind)) {
        Count("font program failed to load");
        return nullptr;
    }
    Count("font program loaded");
    // The program lives on the heap behind a unique_ptr, so the returned pointer stays valid as
    // the vector grows, until RemoveAll.
    programs_.push_back(std::move(program));
    return programs_.back().get();
}

const PDFFontFile* PDFFontFileCollection::FindOrLoadFile(const std::filesystem::path& path,
                                                         int face_index) {
    for (const auto& program : installed_) {
        if (program->IsSameFile(path, face_index)) {
            return program.get();
        }
    }
    // A failure is not remembered here either: each request for a file that cannot be parsed asks
    // the cache again and counts again.
    auto program = installed_cache_->Find(path, face_index);
    if (!program) {
        Count("installed font file failed to load");
        return nullptr;
    }
    Count("installed font file loaded");
    installed_.push_back(std::move(program));
    return installed_.back().get();
}

// Skips files this document already holds and repeats within the list. For example, {A, B, A} with
// A already held leaves only B, and the function returns without parsing.
void PDFFontFileCollection::PreloadFiles(const std::vector<InstalledFile>& files) {
    std::vector<const InstalledFile*> wanted;
    for (const InstalledFile& file : files) {
        const bool held = std::any_of(installed_.begin(), installed_.end(), [&](const auto& p) {
            return p->IsSameFile(file.path, file.face_index);
        });
        const bool listed = std::any_of(wanted.begin(), wanted.end(), [&](const auto* w) {
            return w->face_index == file.face_index && w->path == file.path;
        });
        if (!held && !listed)
            wanted.push_back(&file);
    }
    if (wanted.size() < 2)
        return;  // nothing to overlap: FindOrLoadFile parses a single file itself
    InstalledFontProgramCache& cache = *installed_cache_;
    // Find's result is dropped, because the parse only fills the process's cache. Exceptions are
    // caught inside, so no future carries one.
    const auto parse = [&cache](const InstalledFile* file) {
        try {
            cache.Find(file->path, file->face_index);
        } catch (const std::exception&) {
            // Left to FindOrLoadFile, which asks again.
        }
    };
    std::vector<std::future<void>> others;
    // One slot fewer than the files, since the first file is parsed on the calling thread.
    others.reserve(wanted.size() - 1);
    try {
        for (std::size_t i = 1; i < wanted.size(); ++i)
            others.push_back(std::async(std::launch::async, parse, wanted[i]));
    } catch (const std::system_error&) {
        // No thread to be had: the files not begun are parsed one after the other later.
    }
    // The calling thread parses the first file while the others run. Every future is waited on
    // before returning, because `parse` refers to the cache and `wanted` points into `files`.
    parse(wanted.front());
    for (std::future<void>& other : others)
        other.wait();
}

// --- PDFFontCollection -----------------------------------------------------------------

PDFFontCollection::~PDFFontCollection() {
    RemoveAll();
}

void PDFFontCollection::SetCurrentPage(const pdf::Page* page) {
    // With a null page, fonts created from now on get no page resources.
    has_page_ = page != nullptr;
    page_resources_ = page ? page->resources() : pdf::CosObject();
}

void PDFFontCollection::SetCurrentPageResources(const pdf::CosObject& resources) {
    has_page_ = true;
    page_resources_ = resources;
}

PDFFont* PDFFontCollection::FindFont(const pdf::CosObject& font) const {
    // Direct dictionaries all share the id -1, so among them only IsSameFont tells fonts apart.
    const int id = font.isIndirect() ? font.objectNumber() : -1;
    for (const auto& entry : fonts_) {
        if (entry.cos_id == id && entry.font->IsSameFont(font, id)) {
            return entry.font.get();
        }
    }
    return nullptr;
}

PDFFont* PDFFontCollection::FindOrCreateFont(const pdf::CosObject& font, PDFDocumentState* document,
                                             std::shared_ptr<const pdf::Font> parsed) {
    if (PDFFont* found = FindFont(font)) {
        return found;
    }
    // The page resources, program collection and installed source are handed over before Load, so
    // the font has them while it loads.
    auto created = std::make_unique<PDFFont>(document);
    if (has_page_) {
        created->SetPageResources(page_resources_);
    }
    created->SetFontFileCollection(programs_);
    created->SetInstalledFonts(installed_);
    // A font that fails to load is destroyed and not stored, so a later request tries it again.
    if (!created->Load(font, std::move(parsed))) {
        return nullptr;
    }
    const int id = created->GetCosId();
    fonts_.push_back({std::move(created), id});
    return fonts_.back().font.get();
}

void PDFFontCollection::AddResourceFont(std::string_view name, const pdf::CosObject& font,
                                        PDFDocumentState* document) {
    // Without a document, the name is not recorded and no font is loaded.
    if (!document) {
        return;
    }
    // The whole name is kept: two resource names that differ only after a fixed length
    // must not find each other's font.
    resource_names_.push_back({std::string(name), font});
    document->statistics.Count("font resource name");
    FindOrCreateFont(font, document);
}

PDFFont* PDFFontCollection::FindByResourceName(std::string_view name) const {
    // The first entry recorded with the name decides. When its font did not load, the result is
    // null even if a later entry carries the same name.
    for (const auto& entry : resource_names_) {
        if (entry.name == name) {
            return FindFont(entry.font);
        }
    }
    return nullptr;
}

PDFFont* PDFFontCollection::FirstResourceFont() const {
    for (const auto& entry : resource_names_) {
        if (PDFFont* font = FindFont(entry.font))
            return font;
    }
    return nullptr;
}

void PDFFontCollection::TraceFonts() const {
    for (const auto& entry : fonts_) {
        entry.font->Trace();
    }
}

void PDFFontCollection::RemoveAll() {
    // Only the fonts and names are dropped; the page resources, program collection and installed
    // source stay set.
    fonts_.clear();
    resource_names_.clear();
}

}  // namespace orvel::model
