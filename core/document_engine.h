// The document engine as the application core sees it: the conversion-engine
// interface implemented over PDFDocument. The main program installs it at start-up:
//
//   orvel::SetConversionEngine(&orvel::engine::DocumentEngine());
#pragma once

#include "core/conversion_engine.h"

namespace orvel::engine {

class EngineAdapter final : public ConversionEngine {
public:
    // Creates the PDF layer's instance for the calling thread (null when the thread already
    // has one, whose owner keeps it).
    std::unique_ptr<EngineThreadSession> StartThreadSession() override;
    std::unique_ptr<ConversionDocument> CreateDocument() override;
};

// The process's engine object.
EngineAdapter& DocumentEngine();

}  // namespace orvel::engine
