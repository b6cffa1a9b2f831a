// The converters' view of the document engine: one document object per conversion, opened
// with a password and a progress callback, then converted into one output format. The
// engine installs a factory for these objects at start-up; until one is installed every
// conversion fails with "conversion engine not available".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/conversion_options.h"

namespace orvel {

class Receiver;

// Page progress: done pages (0 before the first) of total; ocr marks OCR progress, where
// done counts in thousandths. Returning false cancels the running operation.
using EngineProgressCallback = std::function<bool(int done, int total, bool ocr)>;

// Asked while an open fails for want of a password. The answer arrives empty; the host
// puts a password into it and returns true to try it, or returns false to give up. After
// the third refused password it is called once more with the answer "ERROR" so the host
// can report the failure; that call's result is not used. The path is UTF-8.
using EnginePasswordCallback = std::function<bool(std::string& answer, const std::string& path)>;

// One PDF document of the engine. Paths are UTF-8. Every operation reports failure by its
// result (false), never by an exception of its own.
class ConversionDocument {
public:
    virtual ~ConversionDocument() = default;

    virtual void SetProgressCallback(EngineProgressCallback callback) = 0;
    virtual void SetPasswordCallback(EnginePasswordCallback callback) = 0;
    // Where status texts of work besides the pages go (the OCR plug-in's installation).
    virtual void SetReceiver(Receiver* receiver) {}

    // False when the file is missing or damaged, or no password was accepted.
    virtual bool Open(const std::string& path) = 0;
    virtual int GetPageCount() const = 0;

    // Flowing layout for DOC, RTF, HTML and XLS, text only for text; plain switches off
    // everything but text.
    virtual void SetConversionOptions(const model::ConversionOptions& options) = 0;
    // Excel output: all pages on one worksheet. Cleared when a document opens.
    virtual void SetSingleWorksheet(bool single) = 0;

    // page -1 converts the whole document, else one zero-based page.
    virtual bool ConvertToDoc(const std::string& outPath, int page) = 0;
    virtual bool ConvertToRtf(const std::string& outPath, int page) = 0;
    virtual bool ConvertToXls(const std::string& outPath, int page) = 0;
    virtual bool SaveAsText(const std::string& outPath, int page) = 0;
    virtual bool SaveAsHtml(const std::string& outPath, int page, bool filePerPage,
                            bool pageGraphicsAsImage) = 0;

    // Page images of the whole document into `folder`, drawn at `resolution` dpi: kind 0 JPEG
    // (colourMode: quality level and option bits), 1 TIFF (colourMode: 0 none, 1 fax, 2 LZW;
    // multiPage: one file for all pages). `written` receives the path of the first file.
    virtual bool ExportPageImages(const std::string& folder, std::string& written, int kind,
                                  int colourMode, bool multiPage, int resolution) {
        return false;
    }

    // False when the last Word conversion went beyond what Word 97-2003 handles well.
    virtual bool WasWithinVertexLimit() const = 0;
    // Why the last Open or conversion failed ("not a PDF file", "it is a folder", ...);
    // empty when it did not fail or the engine cannot tell.
    virtual std::string GetLastError() const { return {}; }

    // What the reading layer repaired or left out since the last call (a
    // damaged stream, data refused as too large), oldest first.
    virtual std::vector<std::string> TakeWarnings() { return {}; }
};

// What a thread holds while it works with the engine (the PDF layer's per-thread
// instance); released when the thread's work ends.
class EngineThreadSession {
public:
    virtual ~EngineThreadSession() = default;
};

class ConversionEngine {
public:
    virtual ~ConversionEngine() = default;
    // Starts the calling thread's session; null when the engine needs none.
    virtual std::unique_ptr<EngineThreadSession> StartThreadSession() = 0;
    virtual std::unique_ptr<ConversionDocument> CreateDocument() = 0;
};

// Installs the process's engine (null removes it). The caller keeps ownership and keeps
// the engine alive while any conversion may run.
void SetConversionEngine(ConversionEngine* engine);
ConversionEngine* GetConversionEngine();

// The message part of the failure when no engine is installed.
inline constexpr char kEngineNotAvailable[] = "conversion engine not available";

}  // namespace orvel
