// A shared library loaded at run time by its file name (dlopen), whose entry points are
// looked up by name. Moving hands the module on; destroying releases it.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::system {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at this path (a path, so no search along the library path takes
    // place). False, with error() saying why, when it does not load.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return handle_ != nullptr; }
    // The address exported under this exact name; null when there is none.
    void* Symbol(const char* name) const;
    // Releases the module. False, with error() saying why, when the system refuses.
    bool Close();
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace orvel::system
