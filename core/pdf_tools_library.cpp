#include "core/pdf_tools_library.h"

#include <unistd.h>

#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"
#include "platform/system/program_layout.h"

namespace orvel {
namespace {

constexpr char kLoadFailed[] = "Could not load EPDFTools.dll";
constexpr char kFreeFailed[] = "Could not free EPDFTools.dll";

// The library's exports, in binding order: each is the C++ function
// "void Tool(PDFToolParams&)" under this platform's decoration of that declaration (the
// linker reads "@@" as a symbol version, so the other compilers' decoration cannot be
// exported from a library here).
constexpr char kWatermarkName[] = "_Z13WatermarkToolR13PDFToolParams";
constexpr char kBookmarkName[] = "_Z12BookmarkToolR13PDFToolParams";
constexpr char kStampName[] = "_Z9StampToolR13PDFToolParams";
constexpr char kAttachmentName[] = "_Z14AttachmentToolR13PDFToolParams";
constexpr char kSignName[] = "_Z8SignToolR13PDFToolParams";
// The picture each tool receives.
constexpr int32_t kWatermarkPicture = 317, kBookmarkPicture = 318, kStampPicture = 327;
constexpr int32_t kSignPicture = 334, kAttachmentPicture = 333;

}  // namespace

void EPDFToolsLibrary::Load() { Load(system::ProgramLayout::Current().pluginFolder().string()); }

void EPDFToolsLibrary::Load(const std::string& folder) {
    Unload();
    if (!module_.Open(AppendPath(folder, kPdfToolsLibraryFile))) {
        LogMessage("%s: %s", kLoadFailed, module_.error().c_str());
        throw std::runtime_error(kLoadFailed);
    }
    auto bind = [this](const char* name) {
        auto entry = reinterpret_cast<ToolEntry>(module_.Symbol(name));
        if (!entry) {
            LogMessage("%s: the entry point %s is missing", kLoadFailed, name);
            throw std::runtime_error(kLoadFailed);
        }
        return entry;
    };
    // All five or none: a half-bound library offers no tool (it stays loaded, as it came).
    ToolEntry watermark = bind(kWatermarkName);
    ToolEntry bookmark = bind(kBookmarkName);
    ToolEntry stamp = bind(kStampName);
    ToolEntry attachment = bind(kAttachmentName);
    ToolEntry sign = bind(kSignName);
    watermarkTool_ = watermark;
    bookmarkTool_ = bookmark;
    stampTool_ = stamp;
    attachmentTool_ = attachment;
    signTool_ = sign;
}

void EPDFToolsLibrary::Unload() {
    watermarkTool_ = bookmarkTool_ = stampTool_ = attachmentTool_ = signTool_ = nullptr;
    if (!module_.Close()) {
        LogMessage("%s: %s", kFreeFailed, module_.error().c_str());
        throw std::runtime_error(kFreeFailed);
    }
}

void EPDFToolsLibrary::RunTool(ToolEntry entry, int32_t pictureId) {
    if (!entry)
        return;
    // The library's file dialogs start in the current folder.
    if (::chdir(DocumentsFolder().c_str()) != 0)
        LogMessage("The documents folder could not be made the current folder");
    PDFToolParams params;
    params.pictureId = pictureId;
    entry(params);
}

void EPDFToolsLibrary::RunWatermarkTool() { RunTool(watermarkTool_, kWatermarkPicture); }
void EPDFToolsLibrary::RunBookmarkTool() { RunTool(bookmarkTool_, kBookmarkPicture); }
void EPDFToolsLibrary::RunStampTool() { RunTool(stampTool_, kStampPicture); }
void EPDFToolsLibrary::RunSignTool() { RunTool(signTool_, kSignPicture); }
void EPDFToolsLibrary::RunAttachmentTool() { RunTool(attachmentTool_, kAttachmentPicture); }

std::string PdfToolsLibraryMissingText() {
    return std::string(kLoadFailed) +
           ".\n\nThe watermark, bookmark, stamp, attachment and signing tools come from the "
           "outside PDF tools library " +
           kPdfToolsLibraryFile +
           ", which is not installed beside this program. The other PDF tools work without it.";
}

}  // namespace orvel
