// Entry point of Orvel PDF Creator Pro.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Orvel PDF Creator Pro %s\n", ORVEL_VERSION);
            return 0;
        }
    }
    std::printf("Orvel PDF Creator Pro %s\n", ORVEL_VERSION);
    return 0;
}
