// One instance of the PDF layer per thread. A worker creates its instance
// before it touches a document and destroys it when it ends; caches that
// belong to the layer (fonts, CMaps, colour transforms) hang off the
// instance, so threads never share them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::pdf {

struct InstanceOptions {
    std::filesystem::path font_folder;  // the program's font resources
    std::filesystem::path cmap_folder;  // predefined CMaps (poppler-data layout)
};

class Instance {
public:
    // Registers the instance as the current thread's. Throws Error(kGeneral)
    // when the thread already has one.
    explicit Instance(InstanceOptions options = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The calling thread's instance, or null.
    static Instance* Current();
    // The calling thread's instance; throws Error(kNoInstance) without one.
    static Instance& Require();

    const std::filesystem::path& fontFolder() const { return options_.font_folder; }
    const std::filesystem::path& cmapFolder() const { return options_.cmap_folder; }

    // Warnings gathered by the layer (repairs of damaged files and the like).
    void addWarning(std::string text);
    const std::vector<std::string>& warnings() const { return warnings_; }
    void clearWarnings() { warnings_.clear(); }

private:
    // A runaway damaged file must not grow the list without bound.
    static constexpr std::size_t kMaxWarnings = 1000;

    InstanceOptions options_;
    std::vector<std::string> warnings_;
};

}  // namespace orvel::pdf
