// The document's font caches: every font dictionary is loaded once however many text
// elements use it (PDFFontCollection), and every font program is parsed once however
// many fonts use it, under however many object ids it is embedded (PDFFontFileCollection).
// The programs of installed font files come from the process's cache
// (installed_font_programs.h): the collection holds them read-only, shared with every
// other document.
//
//   PDFFontFileCollection programs;
//   programs.SetDocument(&state);
//   PDFFontCollection fonts;
//   fonts.SetFontFileCollection(&programs);
//   fonts.SetFontEnumerator(&InstalledFonts());
//   fonts.SetCurrentPage(&page);                       // for each page
//   PDFFont* font = fonts.FindOrCreateFont(dict, &state);
//
// Both belong to one document and its converting thread. Fonts point into the
// font-file collection: empty the font collection before the programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/fonts/pdf_font.h"
#include "platform/pdf/cos.h"

namespace orvel::pdf {
class Page;
}

namespace orvel::model {

class CFontEnumerator;
class InstalledFontProgramCache;
class PDFDocumentState;
class PDFFontFile;

class PDFFontFileCollection {
public:
    PDFFontFileCollection();
    virtual ~PDFFontFileCollection();
    PDFFontFileCollection(const PDFFontFileCollection&) = delete;
    PDFFontFileCollection& operator=(const PDFFontFileCollection&) = delete;

    void SetDocument(PDFDocumentState* document) { document_ = document; }

    // The program of an embedded font stream: the one already known under the stream's
    // object id, else one holding identical bytes (which then learns the id), else a
    // newly loaded one. Null when the stream cannot be parsed. A newly loaded program
    // names only the glyphs that `ocr_glyphs` lets through (every glyph when null) with
    // the OCR plug-in (PDFFontFile::SetOcrGlyphs).
    PDFFontFile* FindOrLoadEmbedded(const pdf::CosObject& stream, int known_font, bool shape_naming,
                                    int encoding_kind, OcrGlyphFilter ocr_glyphs = {});
    // The program of an installed font file (path and face index), shared read-only with
    // the other documents of the process. Null when the file cannot be read or parsed.
    const PDFFontFile* FindOrLoadFile(const std::filesystem::path& path, int face_index);
    // An installed file and face, as FindOrLoadFile takes them.
    struct InstalledFile {
        std::filesystem::path path;
        int face_index = 0;
    };
    // Has the installed files the collection does not hold yet parsed beside each other
    // (one on the calling thread), so that FindOrLoadFile then finds them in the process's
    // cache. A font substitutes up to four installed faces (regular, bold, italic, bold
    // italic), and a parse reads every glyph of its face: one after the other they hold up
    // the page walk. Holds nothing itself: what failed to parse fails again, and is
    // counted, when FindOrLoadFile asks for it.
    void PreloadFiles(const std::vector<InstalledFile>& files);
    // Where installed programs come from (the process's cache unless set; not null).
    void SetInstalledPrograms(InstalledFontProgramCache* cache) { installed_cache_ = cache; }

    void RemoveAll() {
        programs_.clear();
        installed_.clear();
    }
    void Trace() const {}
    // The embedded programs first, then the installed ones.
    std::size_t size() const { return programs_.size() + installed_.size(); }
    const PDFFontFile* at(std::size_t i) const {
        return i < programs_.size() ? programs_[i].get()
                                    : installed_.at(i - programs_.size()).get();
    }

private:
    void Count(std::string_view event) const;
    std::vector<std::unique_ptr<PDFFontFile>> programs_;  // embedded
    std::vector<std::shared_ptr<const PDFFontFile>> installed_;
    InstalledFontProgramCache* installed_cache_;
    PDFDocumentState* document_ = nullptr;
};

class PDFFontCollection {
public:
    PDFFontCollection() = default;
    virtual ~PDFFontCollection();
    PDFFontCollection(const PDFFontCollection&) = delete;
    PDFFontCollection& operator=(const PDFFontCollection&) = delete;

    void SetFontFileCollection(PDFFontFileCollection* programs) { programs_ = programs; }
    void SetFontEnumerator(const CFontEnumerator* fonts) {
        enumerator_source_ = fonts ? std::make_unique<EnumeratorFontSource>(*fonts) : nullptr;
        installed_ = enumerator_source_.get();
    }
    void SetInstalledFonts(const InstalledFontSource* fonts) {
        enumerator_source_.reset();
        installed_ = fonts;
    }
    // The page being loaded (null: none); handed to every new font for Type3 glyphs.
    void SetCurrentPage(const pdf::Page* page);
    void SetCurrentPageResources(const pdf::CosObject& resources);

    // The font of a font dictionary, loaded on first request; null when it cannot be
    // loaded (a later request tries again). `parsed`: the layer's reading of the same
    // dictionary when the caller has one (a text run's font), so it is not read twice.
    PDFFont* FindOrCreateFont(const pdf::CosObject& font, PDFDocumentState* document,
                              std::shared_ptr<const pdf::Font> parsed = nullptr);
    // The font when it is already loaded.
    PDFFont* FindFont(const pdf::CosObject& font) const;

    // Records a resource name of the page and makes sure its font is loaded.
    void AddResourceFont(std::string_view name, const pdf::CosObject& font,
                         PDFDocumentState* document);
    PDFFont* FindByResourceName(std::string_view name) const;
    // The font of the first resource name recorded that has a loaded font; null when none.
    PDFFont* FirstResourceFont() const;
    void ClearResourceNames() { resource_names_.clear(); }

    void TraceFonts() const;
    void RemoveAll();
    std::size_t size() const { return fonts_.size(); }

private:
    struct Entry {
        std::unique_ptr<PDFFont> font;
        int cos_id;
    };
    struct ResourceName {
        std::string name;
        pdf::CosObject font;
    };
    std::vector<Entry> fonts_;
    std::vector<ResourceName> resource_names_;
    PDFFontFileCollection* programs_ = nullptr;
    std::unique_ptr<EnumeratorFontSource> enumerator_source_;
    const InstalledFontSource* installed_ = nullptr;
    bool has_page_ = false;
    pdf::CosObject page_resources_;
};

}  // namespace orvel::model
