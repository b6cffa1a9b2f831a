// Fixtures of the OCR tests: a scanned page (text drawn by PIL at 300 dpi, wrapped by
// img2pdf), a pdflatex page set in a bitmap (Type3) font whose glyph names say nothing,
// the OCR data folder with the system's English data, and a document that finds the
// plug-in built with the program.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf_document.h"
#include "platform/ocr/language_data.h"
#include "tests/support/test_support.h"

namespace orvel::engine::testing {

inline constexpr char kScannedText[] = "HELLO 123 Scanned page";
inline constexpr char kBitmapFontText[] = "HELLO WORLD";

// Letters, digits and single spaces only, for comparing what OCR read.
inline std::string Normalized(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += char(c);
        } else if (std::isspace(c) && !out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

using test::SimilarityRatio;

// Writes the scanned page (a 6 x 2 inch strip, which keeps Tesseract's work small) into
// `folder`, turned counter-clockwise by `degrees` (a multiple of 90) as a page fed into the
// scanner on its side or upside down; empty path (and a failure) when a tool is missing.
inline std::filesystem::path MakeScannedPdf(const std::filesystem::path& folder,
                                            int degrees = 0) {
    const std::string name = degrees ? "scan" + std::to_string(degrees) : "scan";
    const auto png = folder / (name + ".png");
    const auto pdf = folder / (name + ".pdf");
    const std::string script =
        "import sys\n"
        "from PIL import Image, ImageDraw, ImageFont\n"
        "img = Image.new('L', (1800, 600), 255)\n"
        "font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 100)\n"
        "ImageDraw.Draw(img).text((150, 200), sys.argv[2], font=font, fill=0)\n"
        "img = img.rotate(int(sys.argv[3]), expand=True)\n"
        "img.save(sys.argv[1], dpi=(300, 300))\n";
    auto r = test::RunCommand({"/usr/bin/python3", "-c", script, png.string(), kScannedText,
                               std::to_string(degrees)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = test::RunCommand({"img2pdf", "-o", pdf.string(), png.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0 ? pdf : std::filesystem::path();
}

// A page set by pdflatex in Computer Modern from METAFONT bitmaps: its Type3 font has no
// ToUnicode and names its glyphs /a68, /a69, ...
inline std::filesystem::path MakeBitmapFontPdf(const std::filesystem::path& folder) {
    const auto tex = folder / "bitmap.tex";
    test::WriteFileBytes(tex, std::string("\\pdfmapline{-cmr17}\n\\documentclass{article}\n"
                                          "\\pagestyle{empty}\n\\begin{document}\n\\Huge ") +
                                  kBitmapFontText + "\n\\end{document}\n");
    // mktexpk writes the bitmaps below TEXMFVAR; a private one keeps the run to itself.
    const auto r =
        test::RunCommand({"env", "TEXMFVAR=" + (folder / "texmf-var").string(),
                          "HOME=" + folder.string(), "pdflatex", "-interaction=nonstopmode",
                          "-halt-on-error", "-output-directory=" + folder.string(), tex.string()},
                         180);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0 ? folder / "bitmap.pdf" : std::filesystem::path();
}

// The plug-in's data folder with the language data in place, as an installation leaves it.
inline std::filesystem::path MakeOcrDataFolder(const std::filesystem::path& folder) {
    const auto data = folder / "OrvelSoftOCRHelper";
    ocr::LanguageDataSource source;
    source.system_folders = ocr::SystemTesseractDataFolders();
    ocr::InstallObserver quiet;
    ocr::InstallLanguageData(data / "OCR_Languages" / "OCR3", source, quiet);
    return data;
}

// A document that finds the plug-in built with the program, and counts the questions.
class OcrDocument : public PDFDocument {
public:
    explicit OcrDocument(std::filesystem::path data) : data_(std::move(data)) {}
    bool GetOcrEnginePath(std::string& data_folder, std::string& library_path) override {
        ++asked;
        data_folder = data_.string() + "/";
        library_path = ORVEL_OCR_PLUGIN;
        return true;
    }
    int asked = 0;

private:
    std::filesystem::path data_;
};

}  // namespace orvel::engine::testing
