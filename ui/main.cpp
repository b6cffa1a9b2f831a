// Entry point of Orvel PDF Creator Pro.
#include <cstdio>
#include <cstring>

#include "ui/startup.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Orvel PDF Creator Pro %s\n", ORVEL_VERSION);
            return 0;
        }
    }
    // The document engine registers itself here once it is part of the build
    // (orvel::SetConversionEngine); until then conversions report that it is missing.
    return orvel::ui::RunMainProgram(argc, argv, ORVEL_VERSION);
}
