// Entry point of Orvel PDF Creator Pro.
#include <cstdio>
#include <cstring>

#include "core/application.h"
#include "core/document_engine.h"
#include "platform/system/named_lock.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    // Held until the process ends; a failure to make it changes nothing else.
    const auto setupMutex = orvel::system::NamedLock::Hold(orvel::kSetupMutexName);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Orvel PDF Creator Pro %s\n", ORVEL_VERSION);
            return 0;
        }
    }
    // The document engine serves every conversion of this process.
    orvel::SetConversionEngine(&orvel::engine::DocumentEngine());
    return orvel::ui::RunMainProgram(argc, argv, ORVEL_VERSION);
}
