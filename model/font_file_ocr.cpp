/*
 * Connects the font code's glyph recognition hook to the OCR plug-in layer. One process-wide
 * loader function is stored and read behind that layer's recursive lock. The installed loader
 * opens the plug-in at the given library path and wraps it in an engine that copies each request
 * into the plug-in's raw structure and its results back into entries.
 */
#include "model/font_file_ocr.h"

#include <algorithm>
#include <utility>

#include "model/unicode_text.h"
#include "platform/ocr/ocr_plugin.h"

namespace orvel::model {
namespace {

// A function-local static, made on first use; it is set and read only while GlyphOcrLock is held.
GlyphOcrLoader& Loader() {
    static GlyphOcrLoader loader;
    return loader;
}

// The font code's view of a loaded plug-in.
class PluginGlyphEngine final : public GlyphOcrEngine {
public:
    explicit PluginGlyphEngine(std::shared_ptr<ocr::OcrPlugin> plugin)
        : plugin_(std::move(plugin)) {}

    bool Recognize(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) override {
        entries.clear();
        // Negative sizes count as zero, so a bit span shorter than bytes_per_row times rows is
        // refused before the plug-in reads it.
        const std::size_t needed = std::size_t(std::max(request.bytes_per_row, 0)) *
                                   std::size_t(std::max(request.rows, 0));
        if (request.bits.size() < needed) {
            return false;
        }
        OrvelOcrRequest raw{};
        raw.bits = request.bits.data();
        raw.width = request.width;
        raw.height = request.rows;
        raw.bytes_per_row = request.bytes_per_row;
        raw.glyph_kind = request.kind;
        raw.glyph_count = request.count;
        raw.baseline_top = request.top;
        // The entries were cleared above, so a refused glyph leaves them empty.
        if (!plugin_->RecognizeGlyph(raw)) {
            return false;
        }
        for (int i = 0; i < raw.result.count; ++i) {
            const OrvelOcrResultEntry& e = raw.result.entries[i];
            entries.push_back({e.distance, char16_t(e.character), e.flagged != 0});
        }
        return true;
    }

private:
    std::shared_ptr<ocr::OcrPlugin> plugin_;
};

}  // namespace

std::recursive_mutex& GlyphOcrLock() {
    return ocr::PluginLock();
}

void SetGlyphOcrLoader(GlyphOcrLoader loader) {
    std::lock_guard guard(GlyphOcrLock());
    Loader() = std::move(loader);
}

GlyphOcrLoader GetGlyphOcrLoader() {
    std::lock_guard guard(GlyphOcrLock());
    // Returns a copy, so the caller can run it after the lock is released.
    return Loader();
}

void InstallOcrPluginLoader() {
    SetGlyphOcrLoader([](const std::string& data_path,
                         const std::string& library) -> std::shared_ptr<GlyphOcrEngine> {
        // The data folder goes to the plug-in as UTF-16, the library as a filesystem path.
        auto plugin = ocr::OcrPlugin::Load(std::filesystem::path(library), Utf8ToUtf16(data_path));
        if (!plugin) {
            return nullptr;
        }
        return std::make_shared<PluginGlyphEngine>(std::move(plugin));
    });
}

}  // namespace orvel::model
