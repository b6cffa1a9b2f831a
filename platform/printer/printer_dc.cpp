/*
 * Records pictures as EMF pages into a private spool file and hands the finished file to a helper
 * program on a background thread. PrinterDevMode fixes the helper path when it is constructed and
 * turns the chosen paper size into the 220-byte DEVMODE. PrinterDC takes both and creates the
 * empty spool file, then expects StartDoc, then StartPage, DrawImage and EndPage for each page,
 * then EndDoc. EndDoc hands the file to a SpoolJob, which runs the helper and removes the file
 * afterwards; until then PrinterDC removes the file itself. The helper program is a process-wide
 * setting guarded by a mutex, and an empty value means SpoolRunner's default.
 */
#include "platform/printer/printer_dc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "platform/image/image.h"
#include "platform/storage/text_encoding.h"
#include "platform/system/known_folders.h"

namespace orvel::printer {
namespace {

constexpr char kOpeningFailed[] = "opening printer failed";

// Function-local statics, so the lock and the override exist at first use whatever order globals
// are initialised in.
std::mutex& HelperLock() {
    static std::mutex lock;
    return lock;
}
std::filesystem::path& HelperOverride() {
    static std::filesystem::path program;
    return program;
}

struct NamedPaper {
    const char* name;
    int width, length;  // tenths of a millimetre
};
// Widths and lengths are in tenths of a millimetre; the names are matched after PaperByName has
// lowered and stripped its input.
constexpr NamedPaper kPapers[] = {
    {"a4", 2100, 2970},     {"letter", 2159, 2794}, {"legal", 2159, 3556},
    {"a3", 2970, 4200},     {"a5", 1480, 2100},     {"executive", 1842, 2667},
};

// Removes every whitespace character and lowercases, so " Letter\n" matches "letter"; an unknown
// or empty name gives nullopt.
std::optional<std::pair<int, int>> PaperByName(std::string name) {
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](unsigned char c) { return std::isspace(c); }),
               name.end());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const NamedPaper& p : kPapers)
        if (name == p.name)
            return std::pair{p.width, p.length};
    return std::nullopt;
}

// Returns the first line that is not empty and does not start with '#'. A missing or unreadable
// file gives an empty text, which PaperByName rejects.
std::string FirstLineOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            return line;
    return {};
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// DEVMODE fields used here.
constexpr uint32_t kDmOrientation = 0x1, kDmPaperLength = 0x4, kDmPaperWidth = 0x8;
constexpr uint32_t kDmPrintQuality = 0x400, kDmColor = 0x800, kDmYResolution = 0x2000;

// The picture as 24-bit rows (bottom row first) on white paper.
std::vector<uint8_t> RowsOnWhite(const image::Image& picture) {
    // Works on a copy converted to 24 bits, while alpha is still read from the original picture.
    image::Image rgb = picture;
    if (rgb.BitsPerPixel() != 24)
        rgb.IncreaseBpp(24);
    const int w = rgb.Width(), h = rgb.Height();
    // Rows are laid out at the DIB stride, so each row's padding bytes past w*3 stay zero from the
    // vector's initialisation.
    const size_t stride = image::DibRowStride(w, 24);
    std::vector<uint8_t> bits(stride * size_t(h));
    const bool alpha = picture.HasAlpha();
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgb.Row(y);
        uint8_t* dst = bits.data() + stride * size_t(y);
        std::memcpy(dst, src, size_t(w) * 3);
        if (!alpha)
            continue;
        for (int x = 0; x < w; ++x) {
            const unsigned a = picture.AlphaGet(x, y);
            for (int c = 0; c < 3; ++c) {
                uint8_t& v = dst[size_t(x) * 3 + size_t(c)];
                // Blends onto white with rounding, as (v*a + 255*(255-a) + 127)/255. Black at a =
                // 128 gives 32512/255 = 127; a = 255 keeps v, and a = 0 gives 255.
                v = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
            }
        }
    }
    return bits;
}

}  // namespace

std::filesystem::path SpoolHelperProgram() {
    std::lock_guard guard(HelperLock());
    // An empty override means the default helper; the path is copied out while the lock is held.
    return HelperOverride().empty() ? SpoolRunner::DefaultHelperProgram() : HelperOverride();
}

void SetSpoolHelperProgram(std::filesystem::path program) {
    std::lock_guard guard(HelperLock());
    HelperOverride() = std::move(program);
}

std::pair<int, int> SystemDefaultPaper() {
    // PAPERSIZE is used when it names a known paper. An unknown name falls through to the file
    // named by PAPERCONF, or to /etc/papersize, and then to A4 (2100 by 2970 tenths of a
    // millimetre).
    if (const char* env = std::getenv("PAPERSIZE"); env && *env)
        if (auto p = PaperByName(env))
            return *p;
    std::filesystem::path file = "/etc/papersize";
    if (const char* conf = std::getenv("PAPERCONF"); conf && *conf)
        file = conf;
    if (auto p = PaperByName(FirstLineOf(file)))
        return *p;
    return {2100, 2970};
}

// The helper path is taken once, here, so a later SetSpoolHelperProgram does not change this
// devmode. A helper that cannot be executed makes construction throw.
PrinterDevMode::PrinterDevMode() : helper_(SpoolHelperProgram()) {
    if (::access(helper_.c_str(), X_OK) != 0)
        throw std::runtime_error(kOpeningFailed);
    std::tie(defaultWidth_, defaultLength_) = SystemDefaultPaper();
    width_ = defaultWidth_;
    length_ = defaultLength_;
}

void PrinterDevMode::SetPaperSize(float width, float length) {
    // DEVMODE keeps 16-bit values; a NaN or a value out of range never reaches the cast.
    auto tenths = [](float v) {
        // Truncates toward zero within 1 to 32767: 2100.7 gives 2100, -5 gives 1, 1e6 gives 32767,
        // and NaN or infinity gives 1.
        return std::isfinite(v) ? int(std::clamp(v, 1.0f, 32767.0f)) : 1;
    };
    width_ = tenths(width);
    length_ = tenths(length);
}

std::vector<uint8_t> PrinterDevMode::Bytes() const {
    std::vector<uint8_t> d(kDevmodeSize, 0);
    const std::u16string name = storage::Utf8ToUtf16Lenient(kPrinterName);
    // The device name field holds 32 UTF-16 units; at most 31 are written, so the last one stays
    // NUL.
    for (size_t i = 0; i < name.size() && i < 31; ++i)
        Put16(&d[i * 2], static_cast<uint16_t>(name[i]));
    Put16(&d[64], 0x0401);  // dmSpecVersion
    Put16(&d[68], static_cast<uint16_t>(kDevmodeSize));
    Put32(&d[72], kDmOrientation | kDmPaperLength | kDmPaperWidth | kDmPrintQuality | kDmColor |
                      kDmYResolution);
    Put16(&d[76], 1);  // portrait: the paper itself has the picture's shape
    // dmPaperLength (80) comes before dmPaperWidth (82), both in tenths of a millimetre.
    Put16(&d[80], static_cast<uint16_t>(length_));
    Put16(&d[82], static_cast<uint16_t>(width_));
    Put16(&d[84], 100);  // scale
    Put16(&d[86], 1);    // copies
    // Print quality at 90 and y resolution at 96 both carry kResolution as dots per inch; 92 is
    // dmColor, where 2 means colour.
    Put16(&d[90], static_cast<uint16_t>(kResolution));
    Put16(&d[92], 2);  // colour
    Put16(&d[96], static_cast<uint16_t>(kResolution));
    return d;
}

SpoolJob::SpoolJob(std::filesystem::path helper, std::filesystem::path spoolFile,
                   std::string title)
    : spoolFile_(std::move(spoolFile)), finished_(std::make_shared<std::atomic<bool>>(false)) {
    // The thread captures this, so a SpoolJob must stay where it was built until the thread is
    // joined. result_ is read only after the join in Wait, which orders that read after the
    // thread's write.
    thread_ = std::thread([this, helper = std::move(helper), title = std::move(title)] {
        result_ = SpoolRunner(helper).Run(spoolFile_.string(), title);
        finished_->store(true);
    });
}

// Removes the spool file only after the helper run has returned.
SpoolJob::~SpoolJob() {
    Wait();
    std::error_code ec;
    std::filesystem::remove(spoolFile_, ec);
}

// Joins at most once; later calls return the stored result without blocking.
SpoolJobResult SpoolJob::Wait() {
    if (thread_.joinable())
        thread_.join();
    return result_;
}

PrinterDC::PrinterDC(const PrinterDevMode& devmode)
    : helper_(devmode.helperProgram()), devmode_(devmode.Bytes()) {
    const auto [w, l] = devmode.GetPaperSize();
    paperWidth_ = int(w);
    paperLength_ = int(l);
    std::string pattern;
    try {
        // A failure of PrivateTempFolder, like one of mkostemps, surfaces as the single
        // opening-failed text.
        pattern = (system::PrivateTempFolder() / "print-job-XXXXXX.spl").string();
    } catch (const std::exception&) {
        throw std::runtime_error(kOpeningFailed);
    }
    // The suffix length 4 keeps ".spl" after the six replaced characters. The descriptor is closed
    // at once, and only the name of the created empty file is kept.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(kOpeningFailed);
    ::close(fd);
    spoolFile_ = pattern;
}

PrinterDC::~PrinterDC() {
    // The writer is closed before the file may be removed.
    writer_.reset();
    // A job handed to Helper owns its spool file; a job never finished is dropped here.
    if (!handedOver_) {
        std::error_code ec;
        std::filesystem::remove(spoolFile_, ec);
    }
}

int32_t PrinterDC::ToDevice(double mm) const {
    // Converts millimetres to pixels at kResolution dots per inch, rounded, so 25.4 mm is exactly
    // kResolution pixels. The clamp keeps the cast to int32 defined for very large input.
    const double v = std::round(mm / 25.4 * PrinterDevMode::kResolution);
    return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
}

int PrinterDC::StartDoc(const std::string& documentName) {
    // One document per PrinterDC: a second StartDoc, or one after a successful EndDoc, returns 0.
    // After a failed EndDoc it is allowed again, and it truncates the spool file.
    if (writer_ || handedOver_)
        return 0;
    try {
        writer_ = std::make_unique<EmfSpoolWriter>(spoolFile_, documentName, devmode_);
    } catch (const std::exception&) {
        return 0;
    }
    title_ = documentName;
    return 1;
}

int PrinterDC::StartPage() {
    if (!writer_ || page_)
        return 0;
    // The device size is the printable area in pixels. The frame is the paper's tenths of a
    // millimetre times 10, that is hundredths: A4's 2100 gives 21000.
    page_.emplace(ToDevice(HorzSizeMm()), ToDevice(VertSizeMm()), paperWidth_ * 10,
                  paperLength_ * 10);
    return 1;
}

void PrinterDC::DrawImage(const image::Image& picture, double xMm, double yMm, double widthMm,
                          double heightMm) {
    if (!page_)
        throw std::runtime_error("invalid graphics context");
    if (!picture.IsValid() || picture.Width() <= 0 || picture.Height() <= 0)
        throw std::runtime_error("invalid image frame");
    const std::vector<uint8_t> bits = RowsOnWhite(picture);
    image::BitmapInfoHeader header;
    header.width = picture.Width();
    header.height = picture.Height();
    header.bitCount = 24;
    header.sizeImage = static_cast<uint32_t>(bits.size());
    uint8_t info[image::BitmapInfoHeader::kSize];
    header.Write(info);
    const int32_t x = ToDevice(xMm), y = ToDevice(yMm);
    // The size comes from the difference of the rounded edges, so pictures placed edge to edge
    // meet with no gap and no overlap; it is never less than one pixel.
    const int32_t w = std::max(1, ToDevice(xMm + widthMm) - x);
    const int32_t h = std::max(1, ToDevice(yMm + heightMm) - y);
    page_->StretchDib(x, y, w, h, picture.Width(), picture.Height(), info, bits);
}

int PrinterDC::EndPage() {
    if (!writer_ || !page_)
        return 0;
    try {
        writer_->AddPage(page_->Finish());
    } catch (const std::exception&) {
        // On failure the page is dropped, but the document stays open, so later pages can still be
        // added.
        page_.reset();
        return 0;
    }
    page_.reset();
    return 1;
}

int PrinterDC::EndDoc() {
    // Refused while a page is open. A Close failure drops the writer and leaves the file for the
    // destructor to remove.
    if (!writer_ || page_)
        return 0;
    try {
        writer_->Close();
    } catch (const std::exception&) {
        writer_.reset();
        return 0;
    }
    const bool pages = writer_->pageCount() > 0;
    writer_.reset();
    // A document with no pages returns 0 and is not handed over, so the destructor removes its
    // file.
    if (!pages)
        return 0;
    // From here the SpoolJob owns the spool file, and destroying job_ waits for the helper through
    // SpoolJob's destructor.
    job_ = std::make_unique<SpoolJob>(helper_, spoolFile_, title_);
    handedOver_ = true;
    return 1;
}

}  // namespace orvel::printer
