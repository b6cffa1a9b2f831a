#include "model/font_file_ocr.h"

#include <utility>

namespace orvel::model {
namespace {

GlyphOcrLoader& Loader() {
    static GlyphOcrLoader loader;
    return loader;
}

}  // namespace

std::recursive_mutex& GlyphOcrLock() {
    static std::recursive_mutex lock;
    return lock;
}

void SetGlyphOcrLoader(GlyphOcrLoader loader) {
    std::lock_guard guard(GlyphOcrLock());
    Loader() = std::move(loader);
}

GlyphOcrLoader GetGlyphOcrLoader() {
    std::lock_guard guard(GlyphOcrLock());
    return Loader();
}

}  // namespace orvel::model
