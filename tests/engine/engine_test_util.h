// Helpers of the engine tests: a document opened on a file the fixture builder wrote,
// and the page objects of a walk sorted by kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pdf_document.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/unicode_text.h"
#include "platform/pdf/instance.h"
#include "platform/storage/property_set.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine::testing {

// Blanks what depends on the clock: in .doc and .xls the FILETIME properties (type 0x40)
// whose value lies within the conversion's time, in .rtf the \creatim and \revtim dates.
inline std::string WithoutTimeStamps(std::string bytes, const std::string& format,
                                     storage::FileTime from, storage::FileTime to) {
    if (format == "rtf")
        return std::regex_replace(
            bytes, std::regex(R"(\\yr\d+\\mo\d+\\dy\d+\\hr\d+\\min\d+\\sec\d+)"), "");
    for (std::size_t i = 4; i + 8 <= bytes.size(); ++i) {
        if (bytes.compare(i - 4, 4, std::string("\x40\0\0\0", 4)) != 0)
            continue;
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k)
            v = (v << 8) | static_cast<uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
        if (v >= from && v <= to)
            bytes.replace(i, 8, 8, '\0');
    }
    return bytes;
}

inline constexpr pdf::Fixed F(double v) {
    return static_cast<pdf::Fixed>(v * 65536.0);
}

template <typename T>
std::vector<T*> ObjectsOf(model::PDFObjectDomain& domain, int type) {
    std::vector<T*> out;
    for (int i = 0; i < domain.GetCount(); ++i) {
        model::PDFObject* o = domain.GetAt(i);
        if (o != nullptr && o->GetType() == type)
            out.push_back(static_cast<T*>(o));
    }
    return out;
}

inline std::vector<model::PDFShape*> Shapes(model::PDFObjectDomain& d) {
    return ObjectsOf<model::PDFShape>(d, model::kObjectShape);
}
inline std::vector<model::PDFImage*> Images(model::PDFObjectDomain& d) {
    return ObjectsOf<model::PDFImage>(d, model::kObjectImage);
}
inline std::vector<model::PDFTextRun*> Runs(model::PDFObjectDomain& d) {
    return ObjectsOf<model::PDFTextRun>(d, model::kObjectTextRun);
}

// The text of runs in domain order, as UTF-8.
inline std::string RunText(const std::vector<model::PDFTextRun*>& runs) {
    std::u16string text;
    for (const auto* r : runs)
        text += r->text;
    return model::Utf16ToUtf8(text);
}

// A picture at 100 100 .. 300 300 (points) drawn first, then `text` (content operators
// using /F1, Helvetica): the page of the tests of pictures in front of the text.
inline void AddPictureUnderTextPage(test::PdfBuilder& pdf, const std::string& text) {
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec image;
    image.width = 4;
    image.height = 4;
    for (int i = 0; i < 16; ++i)
        image.samples += std::string{char(i * 16), char(255 - i * 16), char(80)};
    pdf.addImage("Im1", image);
    pdf.addPage("q 200 0 0 200 100 100 cm /Im1 Do Q " + text);
}

// The text of every run below the domain (sub-domains and tables entered), as UTF-8.
inline void CollectRunText(model::PDFObjectDomain& d, std::string& out) {
    for (int i = 0; i < d.GetCount(); ++i) {
        model::PDFObject* o = d.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectTextRun)
            out += model::Utf16ToUtf8(static_cast<model::PDFTextRun*>(o)->text);
        else if (o->GetType() == model::kObjectDomain || o->GetType() == model::kObjectTable)
            CollectRunText(static_cast<model::PDFObjectDomain&>(*o), out);
    }
}

// A test with a PDF layer instance, a temporary folder and a document.
class EngineTest : public ::testing::Test {
protected:
    // Saves the builder's file and walks its first page.
    bool Walk(test::PdfBuilder& pdf, int page = 0, const test::SaveOptions& options = {}) {
        const auto path = dir_.path() / ("doc" + std::to_string(serial_++) + ".pdf");
        pdf.save(path, options);
        if (!doc_.Open(path))
            return false;
        return doc_.WalkPage(page);
    }
    // A one-page file of the content, with the builder's resources.
    bool WalkContent(const std::string& content, test::PdfBuilder* with = nullptr) {
        test::PdfBuilder own;
        test::PdfBuilder& pdf = with ? *with : own;
        pdf.addPage(content);
        return Walk(pdf);
    }
    model::PDFObjectDomain& Page() { return doc_.GetPageDomain(); }

    pdf::Instance instance_;
    test::TempDir dir_;
    PDFDocument doc_;
    int serial_ = 0;
};

}  // namespace orvel::engine::testing
