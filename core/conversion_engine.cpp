/*
 * Holds the process's single installed engine pointer, atomic so any thread may set or read it.
 */
#include "core/conversion_engine.h"

#include <atomic>

namespace orvel {

namespace {
std::atomic<ConversionEngine*> g_engine{nullptr};
}

void SetConversionEngine(ConversionEngine* engine) {
    g_engine = engine;
}

ConversionEngine* GetConversionEngine() {
    return g_engine;
}

}  // namespace orvel
