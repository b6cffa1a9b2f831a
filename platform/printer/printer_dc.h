// The virtual printer as a device the program draws on itself: its paper settings
// (PrinterDevMode), a device context that records every page as EMF into a spool file
// (PrinterDC), and the spooled job, which Helper plays into a PDF exactly as it plays a job
// that came through the print queue (SpoolJob, through SpoolRunner), so the printer's PDF
// profile applies.
//
//   PrinterDevMode devmode;                       // throws when the printer cannot be used
//   devmode.SetPaperSize(2100, 1050);             // tenths of a millimetre
//   PrinterDC dc(devmode);
//   dc.StartDoc("Scan");
//   dc.StartPage();
//   dc.DrawImage(frame, 0, 0, dc.HorzSizeMm(), dc.VertSizeMm());
//   dc.EndPage();
//   dc.EndDoc();                                  // Helper starts on the job
//   std::unique_ptr<SpoolJob> job = dc.TakeJob(); // its destructor waits for Helper
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/printer/emf_spool.h"
#include "platform/printer/spool_runner.h"

namespace orvel::image {
class Image;
}

namespace orvel::printer {

inline constexpr char kPrinterName[] = "OrvelSoft PDF Printer";

// The program that plays the spooled jobs: Helper beside the running program unless
// another one was set (tests, or a build tree where the programs lie in separate folders).
std::filesystem::path SpoolHelperProgram();
void SetSpoolHelperProgram(std::filesystem::path program);

// The default paper of this system in tenths of a millimetre (width, length): $PAPERSIZE,
// else the file named by $PAPERCONF, else /etc/papersize; A4 when none names a known size.
std::pair<int, int> SystemDefaultPaper();

class PrinterDevMode {
public:
    // Device resolution of the recorded pages, in dots per inch.
    static constexpr int kResolution = 600;

    // The printer's settings with the system's default paper. Throws std::runtime_error
    // "opening printer failed" when the program that plays its jobs is not there.
    PrinterDevMode();

    // Paper width and length in tenths of a millimetre.
    std::pair<float, float> GetPaperSize() const { return {float(width_), float(length_)}; }
    std::pair<float, float> GetDefaultPaperSize() const {
        return {float(defaultWidth_), float(defaultLength_)};
    }
    // Stores both values truncated to whole tenths (at least 1); the printer's own default
    // stays as it was.
    void SetPaperSize(float width, float length);

    // The 220-byte DEVMODE of the spool file: printer name, paper and resolution.
    std::vector<uint8_t> Bytes() const;
    const std::filesystem::path& helperProgram() const { return helper_; }

private:
    std::filesystem::path helper_;
    int defaultWidth_ = 0, defaultLength_ = 0;
    int width_ = 0, length_ = 0;
};

// One job being played by Helper on a thread of its own. Destroying it waits for Helper
// to end and removes the spool file.
class SpoolJob {
public:
    SpoolJob(std::filesystem::path helper, std::filesystem::path spoolFile, std::string title);
    ~SpoolJob();
    SpoolJob(const SpoolJob&) = delete;
    SpoolJob& operator=(const SpoolJob&) = delete;

    // True once Helper has ended.
    bool Finished() const { return finished_->load(); }
    // Waits until Helper has ended; its result.
    SpoolJobResult Wait();

private:
    std::filesystem::path spoolFile_;
    std::shared_ptr<std::atomic<bool>> finished_;
    SpoolJobResult result_;
    std::thread thread_;
};

class PrinterDC {
public:
    // Throws std::runtime_error "opening printer failed" when no spool file can be made.
    explicit PrinterDC(const PrinterDevMode& devmode);
    ~PrinterDC();
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;

    // The printable page in millimetres (the whole paper: the virtual printer has no margins).
    double HorzSizeMm() const { return paperWidth_ / 10.0; }
    double VertSizeMm() const { return paperLength_ / 10.0; }

    // The results follow the device context calls: above 0 on success.
    int StartDoc(const std::string& documentName);
    int StartPage();
    int EndPage();
    // Closes the spool file and hands it to Helper.
    int EndDoc();

    // Draws the whole picture into the rectangle (millimetres from the top-left corner of
    // the page). Transparent parts show the white paper. Throws std::runtime_error.
    void DrawImage(const image::Image& picture, double xMm, double yMm, double widthMm,
                   double heightMm);

    // The job EndDoc started; null before.
    std::unique_ptr<SpoolJob> TakeJob() { return std::move(job_); }

private:
    int32_t ToDevice(double mm) const;

    std::filesystem::path helper_;
    std::vector<uint8_t> devmode_;
    int paperWidth_ = 0, paperLength_ = 0;  // tenths of a millimetre
    std::string title_;
    std::filesystem::path spoolFile_;
    std::unique_ptr<EmfSpoolWriter> writer_;
    std::optional<EmfPageBuilder> page_;
    std::unique_ptr<SpoolJob> job_;
    bool handedOver_ = false;
};

}  // namespace orvel::printer
