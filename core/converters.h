// Converters: one PDF file into one output of the chosen format, on the calling thread.
// DatalogicsPdfConverter converts with the program's own document engine and serves every
// format; AmyuniPdfConverter is the other Excel path, whose component this build cannot
// create, so it always fails over to the own engine.
#pragma once

#include <memory>
#include <string>

#include "core/conversion_engine.h"
#include "core/convert_settings.h"
#include "core/notify.h"

namespace orvel {

class PdfConverter : public Sender {
public:
    PdfConverter(std::string inputPath, std::string outputPath, const ConvertPdfSettings& settings,
                 Receiver* receiver)
        : Sender(receiver),
          inputPath_(std::move(inputPath)),
          outputPath_(std::move(outputPath)),
          settings_(settings) {}

    const std::string& GetInputPath() const { return inputPath_; }
    // The path really written (the task reads it back after the run).
    const std::string& GetOutputPath() const { return outputPath_; }

protected:
    std::string inputPath_;
    std::string outputPath_;
    ConvertPdfSettings settings_;
};

// Turns the engine's page callbacks into receiver notifications for one file.
class PageProgressCallbackClass : public Sender {
public:
    PageProgressCallbackClass(Receiver* receiver, std::string path)
        : Sender(receiver), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reports page of count (or OCR progress in thousandths) and the status line to the
// receiver; false when the stop flag is set, which makes the engine stop.
bool PageProgressCallback(PageProgressCallbackClass* context, int page, int count, bool ocr);

class DatalogicsPdfConverter : public PdfConverter {
public:
    DatalogicsPdfConverter(std::string inputPath, std::string outputPath,
                           const ConvertPdfSettings& settings, Receiver* receiver);
    ~DatalogicsPdfConverter() override;

    // The whole conversion. Throws std::runtime_error with the message text ("Could not open
    // file %1", "Could not convert file %1", or the engine's absence) and user_cancel_error
    // when the stop flag ended it.
    void Run();

private:
    void ConvertToDoc();
    void ConvertToRtf();
    void ConvertToTxt();
    void ConvertToHtml();
    void ConvertToXls();
    void ConvertWordFormat(bool doc);
    // Page images beside the output, named after the PDF; the output path becomes the first
    // file written.
    void ConvertToJpeg();
    void ConvertToTiff();
    void ConvertToPpt();
    void ExportImages(int kind, int colourMode, bool multiPage, int resolutionIndex);
    // Throws "Could not convert file %1" with the reason given, else the engine's own.
    [[noreturn]] void ThrowConversionFailure(const std::string& reason = {});
    void LogReadingWarnings();

    std::unique_ptr<ConversionDocument> document_;
    std::unique_ptr<PageProgressCallbackClass> progress_;
};

// The other Excel path. Its component lives on the GUI thread; this build has none, so the
// holders never create anything and opening always fails with "Flowing failed, retry with
// Datalogics", after which the task converts with the own engine.
class AmyuniPdfConverter : public PdfConverter {
public:
    // Builds the GUI-thread holders (through the receiver) and opens the input in both.
    AmyuniPdfConverter(std::string inputPath, std::string outputPath,
                       const ConvertPdfSettings& settings, Receiver* receiver);
    ~AmyuniPdfConverter() override;

    // The Excel export; throws "Could not convert file %1" when it fails.
    void Run();

    // The hidden window that would hold the control (created and destroyed on the GUI thread).
    // Its window is destroyed (through the receiver) when the holder ends, also when the
    // converter's construction failed after creating it.
    class FromWorkerThread_CHiddenDialog : public ExecuteFromMainThread {
    public:
        using ExecuteFromMainThread::ExecuteFromMainThread;
        ~FromWorkerThread_CHiddenDialog() override;
        void Create();
        int Execute(int code) override;
        bool created() const { return created_; }

    private:
        bool requested_ = false;
        bool created_ = false;
    };
    // The automation object of the component (created on the GUI thread).
    class FromWorkerThread_IDIDocument : public ExecuteFromMainThread {
    public:
        using ExecuteFromMainThread::ExecuteFromMainThread;
        int Execute(int code) override;
        bool created() const { return created_; }

    private:
        bool created_ = false;
    };

private:
    bool OpenDocument(bool throughControl);
    void OpenWithPassword(bool throughControl);

    FromWorkerThread_CHiddenDialog hiddenDialog_;
    FromWorkerThread_IDIDocument document_;
    std::string password_;
};

}  // namespace orvel
