// The outside PDF tools library: five tools of the PDF Tools tab (watermark, bookmark,
// stamp, attachment, signing) that live in a library of their own with their own windows.
// It is bound at run time by its file name in the plug-in folder of the program layout
// (platform/system/program_layout.h) and by the exported names
// of its five entry points; each entry point takes one small parameter block.
//
//   EPDFToolsLibrary tools;
//   try { tools.Load(); } catch (const std::runtime_error& e) { ... e.what() ... }
//   if (tools.IsLoaded()) tools.RunWatermarkTool();
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/shared_library.h"

namespace orvel {

inline constexpr char kPdfToolsLibraryFile[] = "EPDFTools.dll";

// The block each entry point receives by reference: 24 bytes, the tool's picture id first.
struct PDFToolParams {
    int32_t pictureId = 0;
    uint8_t reserved[20] = {};
};
static_assert(sizeof(PDFToolParams) == 24, "the library reads a 24-byte block");

class EPDFToolsLibrary {
public:
    using ToolEntry = void (*)(PDFToolParams&);

    // Loads the library from the plug-in folder (or from `folder`) and binds the five entry
    // points. Throws std::runtime_error "Could not load EPDFTools.dll" when the library does
    // not load or a name is missing.
    void Load();
    void Load(const std::string& folder);
    // Releases the library; throws std::runtime_error "Could not free EPDFTools.dll" when
    // the system refuses. Nothing happens when it is not loaded.
    void Unload();
    bool IsLoaded() const { return signTool_ != nullptr; }

    // Each makes the user's documents folder the current folder and calls its tool, which
    // runs to its end on the calling thread. They do nothing while the library is not loaded.
    void RunWatermarkTool();
    void RunBookmarkTool();
    void RunStampTool();
    void RunSignTool();
    void RunAttachmentTool();

private:
    void RunTool(ToolEntry entry, int32_t pictureId);

    system::SharedLibrary module_;
    ToolEntry watermarkTool_ = nullptr;
    ToolEntry bookmarkTool_ = nullptr;
    ToolEntry stampTool_ = nullptr;
    ToolEntry attachmentTool_ = nullptr;
    ToolEntry signTool_ = nullptr;
};

// What the PDF Tools tab shows for the five tools when the library is not there.
std::string PdfToolsLibraryMissingText();

}  // namespace orvel
