// Small PDFs of numbered text pages for the PDF tools tests, and readers that check the
// outputs independently (qpdf, pdftotext).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::test {

// Pages "<prefix>1".."<prefix>n", one bookmark "<prefix> start" on the first page.
inline void WriteNumberedPdf(const std::filesystem::path& path, const std::string& prefix, int n,
                             const SaveOptions& options = {}) {
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    for (int i = 1; i <= n; ++i)
        pdf.addPage("BT /F1 20 Tf 72 700 Td (" + prefix + std::to_string(i) + ") Tj ET");
    pdf.addBookmark(prefix + " start", 0);
    pdf.save(path, options);
}

// The page count qpdf reads, -1 when it cannot read the file.
inline int QpdfPages(const std::filesystem::path& path, const std::string& password = {}) {
    std::vector<std::string> argv{"qpdf", "--show-npages"};
    if (!password.empty())
        argv.push_back("--password=" + password);
    argv.push_back(path.string());
    CommandResult r = RunCommand(argv);
    if (r.exitCode != 0)
        return -1;
    return std::stoi(r.output);
}

// The text of each page followed by "|" (pdftotext's page breaks), blanks and line ends
// dropped; "" when pdftotext cannot read the file.
inline std::string PageTexts(const std::filesystem::path& path, const std::string& password = {}) {
    std::vector<std::string> argv{"pdftotext", "-q"};
    if (!password.empty())
        argv.insert(argv.end(), {"-upw", password});
    argv.insert(argv.end(), {path.string(), "-"});
    CommandResult r = RunCommand(argv);
    if (r.exitCode != 0)
        return "";
    std::string out;
    for (char c : r.output) {
        if (c == '\f')
            out += '|';
        else if (c != '\n' && c != ' ')
            out += c;
    }
    return out;
}

// Files in a folder, sorted by name.
inline std::vector<std::string> FolderFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvel::test
