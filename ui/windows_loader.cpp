// The program side of the windows module: finding and loading it (no Qt here).
#include <dlfcn.h>

#include "core/log.h"
#include "platform/system/program_layout.h"
#include "ui/windows_module.h"

namespace orvel::ui {

std::unique_ptr<WindowsModule> LoadWindowsModule(std::string* reason) {
    auto fail = [&](std::string why) -> std::unique_ptr<WindowsModule> {
        LogMessage("The windows cannot be shown: %s", why.c_str());
        if (reason)
            *reason = std::move(why);
        return nullptr;
    };
    const std::string path =
        system::ProgramLayout::Current().Plugin(kWindowsModuleFileName).string();
    // Every symbol at once: a module that does not fit this program fails here, with the
    // loader's reason, rather than in the middle of a dialog.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail(why ? why : "the module " + path + " cannot be loaded");
    }
    auto entry = reinterpret_cast<WindowsModuleEntryFunction>(::dlsym(handle, kWindowsModuleEntry));
    if (!entry)
        return fail("the module " + path + " has no entry " + kWindowsModuleEntry);
    std::unique_ptr<WindowsModule> module(entry(kWindowsModuleInterfaceVersion));
    if (!module)
        return fail("the module " + path + " was built for another version of the program");
    return module;
}

}  // namespace orvel::ui
