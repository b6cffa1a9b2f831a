// A PDF converted by the engine to Word and RTF files and laid out by LibreOffice, for the
// tests that check what a reader of those files sees.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/pdf_document.h"
#include "tests/support/office.h"

namespace orvel::engine::test_office {

// Each of `sources` converted (OCR off) to each of `extensions` (".doc", ".rtf") in `dir`,
// named <stem>-doc.doc and <stem>-rtf.rtf so that LibreOffice's PDFs do not share a name, all
// laid out to PDF by one start of LibreOffice; outputs source by source, each in the order of
// `extensions`. A failed conversion fails the test and leaves the result not ok.
inline test::OfficeBatchResult ConvertAndLayOut(const std::vector<std::filesystem::path>& sources,
                                                const std::vector<std::string>& extensions,
                                                const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& source : sources) {
        PDFDocument doc;
        if (!doc.Open(source)) {
            ADD_FAILURE() << "cannot open " << source;
            return {};
        }
        doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
        for (const std::string& extension : extensions) {
            const std::filesystem::path file =
                dir / (source.stem().string() + "-" + extension.substr(1) + extension);
            const bool converted =
                extension == ".doc" ? doc.ConvertToDoc(file, -1) : doc.ConvertToRtf(file, -1);
            if (!converted) {
                ADD_FAILURE() << "cannot convert to " << file;
                return {};
            }
            files.push_back(file);
        }
    }
    return test::OfficeConvertAll(files, "pdf", dir / "lo");
}

// The same for one source.
inline test::OfficeBatchResult ConvertAndLayOut(const std::filesystem::path& source,
                                                const std::vector<std::string>& extensions,
                                                const std::filesystem::path& dir) {
    return ConvertAndLayOut(std::vector<std::filesystem::path>{source}, extensions, dir);
}

}  // namespace orvel::engine::test_office
