#include "platform/ocr/ocr_plugin.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

namespace orvel::ocr {
namespace {

// Loaded modules by path; never closed, since the plug-in may keep state (and threads)
// of its own for the life of the process.
struct LoadedModule {
    void* handle = nullptr;
    OrvelOcrRecognizeGlyphFn recognize = nullptr;
    OrvelOcrRunPagesFn run_pages = nullptr;
};

std::map<std::filesystem::path, LoadedModule>& Modules() {
    static std::map<std::filesystem::path, LoadedModule> modules;
    return modules;
}

// The plug-in's recogniser runs OpenMP sections with a fixed number of threads each.
// Their spinning threads, beside the conversions that run at once, make a glyph cost
// seconds instead of milliseconds; one thread per call is what the runtime is told unless
// the user chose otherwise. The runtime reads this once, when the plug-in loads it.
void LimitRecogniserThreads() {
    ::setenv("OMP_THREAD_LIMIT", "1", /*overwrite=*/0);
}

void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

}  // namespace

std::recursive_mutex& PluginLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<OcrPlugin> OcrPlugin::Load(const std::filesystem::path& library,
                                           std::u16string data_path, std::string* error) {
    std::lock_guard guard(PluginLock());
    if (library.empty() || !library.is_absolute()) {
        // A relative name would be searched along the library path.
        SetError(error, "the OCR plug-in path is not absolute");
        return nullptr;
    }
    auto& modules = Modules();
    auto it = modules.find(library);
    if (it == modules.end()) {
        LimitRecogniserThreads();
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
        auto run_pages =
            reinterpret_cast<OrvelOcrRunPagesFn>(dlsym(handle, ORVEL_OCR_RUN_PAGES_ENTRY));
        if (!init || !recognize) {
            SetError(error, "the OCR plug-in lacks its entry points");
            dlclose(handle);
            return nullptr;
        }
        if (init() != 0) {
            SetError(error, "the OCR plug-in failed to initialise");
            // Keep it loaded: its initialisation may have started things of its own.
            modules.emplace(library, LoadedModule{handle, nullptr, nullptr});
            return nullptr;
        }
        it = modules.emplace(library, LoadedModule{handle, recognize, run_pages}).first;
    }
    if (!it->second.recognize) {
        SetError(error, "the OCR plug-in failed to initialise");
        return nullptr;
    }
    std::shared_ptr<OcrPlugin> plugin(new OcrPlugin());
    plugin->recognize_ = it->second.recognize;
    plugin->run_pages_ = it->second.run_pages;
    plugin->data_path_ = std::move(data_path);
    return plugin;
}

bool OcrPlugin::RecognizeGlyph(OrvelOcrRequest& request) {
    std::lock_guard guard(PluginLock());
    if (!recognize_ || !request.bits || request.width <= 0 || request.height <= 0 ||
        request.bytes_per_row * 8 < request.width) {
        return false;
    }
    request.size = sizeof(OrvelOcrRequest);
    request.data_path = reinterpret_cast<const uint16_t*>(data_path_.c_str());
    request.region_right = request.region_left + request.width - 1;
    request.region_bottom = request.region_top + request.height - 1;
    request.result = OrvelOcrResult{};
    if (recognize_(&request) != 0) {
        return false;
    }
    request.result.count = std::clamp<int32_t>(request.result.count, 0, ORVEL_OCR_MAX_ENTRIES);
    return true;
}

int OcrPlugin::RunPages(OrvelOcrJob& job) {
    std::lock_guard guard(PluginLock());
    if (!run_pages_) {
        return -1;
    }
    job.size = sizeof(OrvelOcrJob);
    job.data_path = reinterpret_cast<const uint16_t*>(data_path_.c_str());
    job.failed_image = 0;
    job.failed_output = 0;
    job.result_kind = 0;
    std::fill(std::begin(job.statistics), std::end(job.statistics), 0);
    return run_pages_(&job);
}

}  // namespace orvel::ocr
