/*
 * Loads the OCR plug-in library once per absolute path, keeps its recognise entry in a
 * process-wide table, and hands out engine objects bound to that entry and an OCR data path. Load
 * and RecognizeRaw hold GlyphOcrLock, so the table and every plug-in call are serialised;
 * Recognize reaches the plug-in only through RecognizeRaw. Recognize checks the buffer size,
 * builds the C request and copies the clamped result entries out. A library whose initialisation
 * failed stays in the table with a null entry, so later loads of that path fail without
 * initialising again.
 */
#include "model/ocr_plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "model/unicode_text.h"

namespace orvel::model {
namespace {

// Loaded modules by path; never closed, since the plug-in may keep state (and threads)
// of its own for the life of the process.
struct LoadedModule {
    void* handle = nullptr;
    OrvelOcrRecognizeGlyphFn recognize = nullptr;
};

// Built on first use; the callers hold GlyphOcrLock while they use it.
std::map<std::filesystem::path, LoadedModule>& Modules() {
    static std::map<std::filesystem::path, LoadedModule> modules;
    return modules;
}

void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

}  // namespace

std::shared_ptr<OcrPlugin> OcrPlugin::Load(const std::filesystem::path& library,
                                           std::u16string data_path, std::string* error) {
    std::lock_guard guard(GlyphOcrLock());
    if (library.empty() || !library.is_absolute()) {
        // A relative name would be searched along the library path.
        SetError(error, "the OCR plug-in path is not absolute");
        return nullptr;
    }
    auto& modules = Modules();
    auto it = modules.find(library);
    if (it == modules.end()) {
        // RTLD_NOW resolves every symbol here, so a missing dependency fails the load instead of a
        // later call; RTLD_LOCAL keeps the plug-in's symbols from serving other libraries.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            SetError(error, reason ? reason : "the OCR plug-in cannot be loaded");
            return nullptr;
        }
        auto init =
            reinterpret_cast<OrvelOcrInitializeFn>(dlsym(handle, ORVEL_OCR_INITIALIZE_ENTRY));
        auto recognize =
            reinterpret_cast<OrvelOcrRecognizeGlyphFn>(dlsym(handle, ORVEL_OCR_RECOGNIZE_ENTRY));
        if (!init || !recognize) {
            SetError(error, "the OCR plug-in lacks its entry points");
            // Nothing of the plug-in has run yet, so unlike a failed initialisation this handle
            // can be closed.
            dlclose(handle);
            return nullptr;
        }
        if (init() != 0) {
            SetError(error, "the OCR plug-in failed to initialise");
            // Keep it loaded: its initialisation may have started things of its own.
            modules.emplace(library, LoadedModule{handle, nullptr});
            return nullptr;
        }
        it = modules.emplace(library, LoadedModule{handle, recognize}).first;
    }
    // Reached for a fresh load and for a path already in the table, where a null entry marks a
    // failed initialisation.
    if (!it->second.recognize) {
        SetError(error, "the OCR plug-in failed to initialise");
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<OcrPlugin> plugin(new OcrPlugin());
    plugin->recognize_ = it->second.recognize;
    plugin->data_path_ = std::move(data_path);
    return plugin;
}

bool OcrPlugin::RecognizeRaw(OrvelOcrRequest& request) {
    std::lock_guard guard(GlyphOcrLock());
    // Each row must hold the width in bits: a width of 13 needs at least 2 bytes per row.
    if (!recognize_ || !request.bits || request.width <= 0 || request.height <= 0 ||
        request.bytes_per_row * 8 < request.width) {
        return false;
    }
    request.size = sizeof(OrvelOcrRequest);
    request.data_path = reinterpret_cast<const uint16_t*>(data_path_.c_str());
    // The region is inclusive and covers the whole bitmap: 13 by 20 pixels gives right 12 and
    // bottom 19.
    request.region_right = request.region_left + request.width - 1;
    request.region_bottom = request.region_top + request.height - 1;
    request.result = OrvelOcrResult{};
    if (recognize_(&request) != 0) {
        return false;
    }
    // Bounds the count Recognize loops over to the entry array, and never below zero.
    request.result.count = std::clamp<int32_t>(request.result.count, 0, ORVEL_OCR_MAX_ENTRIES);
    return true;
}

bool OcrPlugin::Recognize(const OcrGlyphRequest& request, std::vector<OcrGlyphEntry>& entries) {
    entries.clear();
    // Negative sizes count as zero, and the product is taken in size_t; 2 bytes per row by 20 rows
    // needs 40 bytes.
    const std::size_t needed =
        std::size_t(std::max(request.bytes_per_row, 0)) * std::size_t(std::max(request.rows, 0));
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
    if (!RecognizeRaw(raw)) {
        return false;
    }
    for (int i = 0; i < raw.result.count; ++i) {
        const OrvelOcrResultEntry& e = raw.result.entries[i];
        entries.push_back({e.distance, char16_t(e.character), e.flagged != 0});
    }
    return true;
}

void InstallOcrPluginLoader() {
    SetGlyphOcrLoader([](const std::string& data_path,
                         const std::string& library) -> std::shared_ptr<GlyphOcrEngine> {
        // No error string is passed, so a failed load only yields null here.
        return OcrPlugin::Load(std::filesystem::path(library), Utf8ToUtf16(data_path));
    });
}

}  // namespace orvel::model
