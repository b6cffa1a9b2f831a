// The document object: open with password requests, options, progress, document
// information, statistics and the page model's life cycle.
#include "engine/pdf_document.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>

#include "model/fonts/font_enumerator.h"
#include "model/glyphs/glyph_names.h"
#include "model/objects/image_record.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/pdf/document.h"
#include "platform/pdf/encoding.h"
#include "platform/pdf/error.h"
#include "platform/pdf/font.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/render/page_render.h"

namespace orvel::engine {

namespace {

// The password callback is asked at most this many times before the error answer is sent.
constexpr int kMaxPasswordTries = 3;
// Put in the password string for one last callback once every try has been refused; that call's
// return value is ignored.
constexpr char kPasswordErrorAnswer[] = "ERROR";

// Overwrites a password before its storage goes back to the heap.
void WipePassword(std::string& password) {
    // The bytes are zeroed first because clear() only sets the length to zero and leaves the old
    // characters in the buffer.
    std::fill(password.begin(), password.end(), '\0');
    password.clear();
}

// A document information value as UTF-8.
std::string InfoToUtf8(const std::string& bytes) {
    // Info values are PDF text strings, so they are decoded to UTF-16 (with a byte order mark, or
    // else in PDFDocEncoding) and then converted to UTF-8.
    return model::Utf16ToUtf8(TextStringToUtf16(bytes));
}

}  // namespace

// A leading FE FF marks big-endian UTF-16, so each following byte pair becomes one unit. Otherwise
// each byte is one character in PDFDocEncoding.
std::u16string TextStringToUtf16(std::string_view bytes) {
    std::u16string units;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // The i + 1 bound drops a trailing odd byte: FE FF 00 41 42 gives the single unit 0x0041,
        // and 0x42 is ignored.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                  static_cast<unsigned char>(bytes[i + 1])));
        }
        return units;
    }
    const auto& names = pdf::EncodingGlyphNames(pdf::BaseEncoding::kPdfDoc);
    for (unsigned char c : bytes) {
        // Bytes 0x20 to 0x7F pass through unchanged. Any other byte goes through its
        // PDFDocEncoding glyph name.
        if (c < 0x80 && c >= 0x20) {
            units.push_back(c);
            continue;
        }
        const char* name = names[c];
        const model::AdobeGlyph* glyph = name ? model::FindAdobeGlyph(name) : nullptr;
        // A glyph-list entry can hold several units, and all of them are appended.
        if (glyph != nullptr && glyph->count >= 1) {
            units.append(glyph->values.data(), static_cast<std::size_t>(glyph->count));
        } else {
            units.push_back(c);  // controls kept; undefined in PDFDocEncoding: taken as Latin-1
        }
    }
    return units;
}

PDFDocument::PDFDocument() {
    // Font programs, the font collection and the current page's domain are all wired to the shared
    // document state. state_.page_domain starts at the current page.
    font_programs_.SetDocument(&state_);
    fonts_.SetFontFileCollection(&font_programs_);
    // Matched against the process's installed fonts once a conversion has scanned them.
    fonts_.SetFontEnumerator(&model::InstalledFonts());
    page_->domain.SetDocument(&state_);
    state_.page_domain = &page_->domain;
    // This binds the state to this object. The destructor clears it after Close so the state keeps
    // no callable bound to an object that is gone.
    state_.ocr_engine_path = [this](std::string& data_folder, std::string& library_path) {
        return GetOcrEnginePath(data_folder, library_path);
    };
    ResetStatistics();
}

PDFDocument::~PDFDocument() {
    Close();
    state_.ocr_engine_path = nullptr;
}

// Always reports that no OCR engine is found and leaves both outputs untouched.
bool PDFDocument::GetOcrEnginePath(std::string& /*data_folder*/, std::string& /*library_path*/) {
    return false;
}

void PDFDocument::SetProgressCallback(PDFProgressCallback callback, void* user_data) {
    progress_callback_ = callback;
    progress_user_data_ = user_data;
}

void PDFDocument::SetPasswordCallback(PDFPasswordCallback callback, void* user_data) {
    password_callback_ = callback;
    password_user_data_ = user_data;
}

// Returns true only when the document accepts a password. It returns false when there is no
// callback, when the callback declines, when the check throws, or after three refusals. In the
// last case the callback is called once more with the error answer.
bool PDFDocument::RequestPassword(pdf::Document& doc) {
    if (password_callback_ == nullptr) {
        return false;
    }
    const std::string path = source_path_.string();
    std::string password;
    for (int attempt = 0; attempt < kMaxPasswordTries; ++attempt) {
        // Clears the previous refused password before the callback fills the string again.
        WipePassword(password);
        if (!password_callback_(&password, path, password_user_data_)) {
            WipePassword(password);
            return false;
        }
        try {
            if (doc.requestOpenPermission(password)) {
                WipePassword(password);
                return true;
            }
        } catch (const std::exception&) {
            Count("password request failed");
            WipePassword(password);
            return false;
        }
        Count("password refused");
    }
    WipePassword(password);
    password = kPasswordErrorAnswer;
    password_callback_(&password, path, password_user_data_);
    WipePassword(password);
    return false;
}

namespace {

// Why a file did not open, in the words the host shows after "Could not open file <path>".
std::string OpenFailureReason(const std::filesystem::path& path, pdf::ErrorCode code) {
    // The error_code overloads keep the filesystem checks from throwing while a failure is being
    // explained.
    std::error_code ec;
    switch (code) {
        case pdf::ErrorCode::kFileOpen:
            // A failure to open the file is explained by what sits at the path: a folder, nothing
            // at all, or a file that cannot be read.
            if (std::filesystem::is_directory(path, ec))
                return "it is a folder";
            if (!std::filesystem::exists(path, ec))
                return "no such file";
            return "the file cannot be read";
        case pdf::ErrorCode::kPassword:
            return "no password opened it";
        case pdf::ErrorCode::kUnsupportedSecurity:
            return "its encryption is not supported";
        case pdf::ErrorCode::kLimit:
            return "it exceeds what this program reads";
        default:
            break;
    }
    // A PDF starts with "%PDF-" within its first kilobyte.
    std::ifstream in(path, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The buffer shrinks to what was actually read. For example, a 300-byte file leaves a
    // 300-character head.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    // Without "%PDF-" the file is reported as empty or as not a PDF. A file that has the marker,
    // or a read that goes bad, is reported as damaged.
    if (!in.bad() && head.find("%PDF-") == std::string::npos)
        return head.empty() ? "the file is empty" : "not a PDF file";
    return "the file is damaged beyond repair";
}

}  // namespace

// Close runs first, so a failed open leaves the object closed, with page_count_ at -1, no source
// path, and last_error_ holding the reason.
bool PDFDocument::Open(const std::filesystem::path& path, void* owner_window) {
    Close();
    last_error_.clear();
    source_path_ = path;
    fonts_.SetFontFileCollection(&font_programs_);
    try {
        // A conversion reads the document and goes through its pages once: an object is
        // parsed when a page uses it, not with the others of its object stream.
        doc_ = pdf::Document::Open(
            path, [this](pdf::Document& doc) { return RequestPassword(doc); },
            pdf::Document::ObjectReading::kOneByOne);
        page_count_ = doc_->pageCount();
    } catch (const pdf::Error& e) {
        Count(e.code() == pdf::ErrorCode::kPassword ? model::events::kOpenNoPassword
                                                    : model::events::kOpenFailed);
        last_error_ = OpenFailureReason(path, e.code());
        doc_.reset();
        page_count_ = -1;
        source_path_.clear();
        return false;
    } catch (const std::exception&) {
        Count(model::events::kOpenFailed);
        last_error_ = OpenFailureReason(path, pdf::ErrorCode::kDamaged);
        doc_.reset();
        page_count_ = -1;
        source_path_.clear();
        return false;
    }
    owner_window_ = owner_window;
    // A new font cache is made for each opened document, and Close releases it.
    font_cache_ = std::make_shared<pdf::FontCache>();
    ReadInfoStrings();

    const std::string whole = path.string();
    // Only '/' separates folders. For "/docs/report.final.pdf" this gives the folder "/docs/" and
    // the base name "report.final". A name without a dot is kept whole.
    const std::size_t slash = whole.rfind('/');
    source_folder_ = slash == std::string::npos ? std::string() : whole.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? whole : whole.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    base_name_ = dot == std::string::npos ? file : file.substr(0, dot);
    return true;
}

void PDFDocument::ReadInfoStrings() {
    // Each value is reset first. An empty value, or one that decodes to nothing, stays unset, and
    // a key that throws is counted without stopping the other keys.
    for (std::size_t i = 0; i < kInfoKeys.size(); ++i) {
        info_[i].reset();
        try {
            std::optional<std::string> bytes = doc_->infoBytes(kInfoKeys[i]);
            if (bytes && !bytes->empty()) {
                std::string text = InfoToUtf8(*bytes);
                if (!text.empty()) {
                    info_[i] = std::move(text);
                }
            }
        } catch (const std::exception&) {
            Count("info string unreadable");
        }
    }
}

// Returns null for an unknown key or an unset value. The pointer refers into info_, which the next
// ReadInfoStrings or Close resets.
const std::string* PDFDocument::GetInfo(std::string_view key) const {
    for (std::size_t i = 0; i < kInfoKeys.size(); ++i) {
        if (kInfoKeys[i] == key) {
            return info_[i] ? &*info_[i] : nullptr;
        }
    }
    return nullptr;
}

// The deferred text and the image records go along with the page's objects.
void PDFDocument::ReleasePageModel() {
    page_->Clear();
    page_->deferred_text.Clear();
    model::RemoveAllImageRecords(state_);
}

void PDFDocument::ReleaseModel() {
    ReleasePageModel();
    // The runs pointing at fonts are gone; now the fonts, then their programs.
    fonts_.RemoveAll();
    font_programs_.RemoveAll();
}

// The model goes before the cache, renderer and parsed document. Of the statistics, only the
// page-kind counters are zeroed here; the others last until ResetStatistics.
void PDFDocument::Close() {
    ReleaseModel();
    font_cache_.reset();
    renderer_.reset();
    doc_.reset();
    page_count_ = -1;
    source_path_.clear();
    source_folder_.clear();
    base_name_.clear();
    for (auto& value : info_) {
        value.reset();
    }
    owner_window_ = nullptr;
    state_.statistics.empty_pages = 0;
    state_.statistics.single_image_pages = 0;
    state_.statistics.grey_single_image_pages = 0;
    single_worksheet_ = false;
    driver_.ClearResults();
    state_.colour_transforms.Clear();
}

PDFConversionOptions PDFConversionOptions::For(const model::ConversionOptions& choice) {
    // A plain choice turns off images, paths, shadings, page-image collection, shape chaining and
    // hidden-object removal. Text import and clip application stay on in every case.
    const bool full = !choice.plain;
    PDFConversionOptions options;
    options.layout_kind = choice.layout;
    options.ocr_mode = choice.ocr;
    options.import_images = full;
    options.import_paths = full;
    options.import_text = true;
    options.import_shadings = full;
    options.collect_page_images = full;
    options.chain_similar_shapes = full;
    options.remove_hidden_objects = full;
    options.use_media_box = false;
    options.auto_rotate = choice.auto_rotate;
    options.apply_clips = true;
    return options;
}

void PDFDocument::SetConversionOptions(const model::ConversionOptions& options) {
    options_ = PDFConversionOptions::For(options);
    // kOutputNone keeps the current output mode.
    if (options.output != model::kOutputNone)
        SetOutputMode(options.output);
}

// With progress suspended or no callback, this returns true so the work goes on. Otherwise the
// callback's answer decides.
bool PDFDocument::ReportProgress(int done, int total, int reserved) {
    if (progress_suspension_ > 0 || progress_callback_ == nullptr) {
        return true;
    }
    return progress_callback_(progress_user_data_, done, total, reserved);
}

void PDFDocument::ResetStatistics() {
    state_.statistics.Clear();
    state_.statistics.empty_pages = 0;
    state_.statistics.single_image_pages = 0;
    state_.statistics.grey_single_image_pages = 0;
    unmapped_runs_ = 0;
}

PageBuilder PDFDocument::Builder() {
    return PageBuilder(PageSources{doc_.get(), font_cache_, &state_, &fonts_, &options_,
                                   walk_meanwhile_ ? &walk_meanwhile_ : nullptr, defer_text_,
                                   defer_text_},
                       *page_);
}

bool PDFDocument::WalkPage(int page_index, const FixedMatrix& rotation, int* width_twips,
                           int* height_twips) {
    // The defaults are 11520 by 15840 twips, that is 8 by 11 inches at 1440 twips per inch. They
    // stay in place when the walk fails.
    if (width_twips)
        *width_twips = 11520;
    if (height_twips)
        *height_twips = 15840;
    page_->text_runs = 0;
    page_->domain.SetDocument(&state_);
    page_->domain.SetOutputMode(state_.output_mode);
    // The page is emptied before the index is checked, so a page that fails to load leaves an
    // empty model behind.
    ReleasePageModel();
    if (doc_ == nullptr || page_index < 0 || page_index >= page_count_) {
        Count("page not loaded");
        return false;
    }
    std::optional<pdf::Page> page;
    try {
        page.emplace(doc_->page(page_index));
        // The font collection sees this page only for the length of the walk; it is reset to null
        // afterwards.
        fonts_.SetCurrentPage(&*page);
    } catch (const std::exception&) {
        Count("page not acquired");
        return false;
    }
    const bool walked = Builder().Walk(*page, rotation, width_twips, height_twips);
    fonts_.SetCurrentPage(nullptr);
    return walked;
}

}  // namespace orvel::engine
