/*
 * Loads a shared library with dlopen, resolving all its symbols at once and keeping them out of
 * the global namespace, and releases it with dlclose. Open and move assignment close any handle
 * held first, so one object never holds two, and error_ keeps the text of the last failure.
 */
#include "platform/system/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace orvel::system {
namespace {
// dlerror returns null when no error is pending, so the fallback keeps error_ from being empty
// after a failure.
std::string LastDlError(const char* fallback) {
    const char* e = ::dlerror();
    return e ? e : fallback;
}
}  // namespace

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::Open(const std::filesystem::path& path) {
    Close();
    // A bare name such as "libx.so" becomes "./libx.so", because dlopen searches the library path
    // for a name without a slash.
    const std::filesystem::path full = path.has_parent_path() ? path : "./" / path;
    handle_ = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = LastDlError("the library does not load");
        return false;
    }
    error_.clear();
    return true;
}

void* SharedLibrary::Symbol(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

bool SharedLibrary::Close() {
    if (!handle_)
        return true;
    void* handle = std::exchange(handle_, nullptr);
    if (::dlclose(handle) != 0) {
        error_ = LastDlError("the library could not be released");
        return false;
    }
    return true;
}

}  // namespace orvel::system
