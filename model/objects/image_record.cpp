/*
 * Keeps the document's list of image records: counting references, looking records up by key,
 * adding them with content-based sharing of unkeyed pictures, and naming and writing their files.
 * NewImageRecord builds a PNG record and passes it through AddImageRecord, which may return an
 * existing twin instead. The document's vector of shared pointers holds every record, and the raw
 * pointers handed out depend on those shared pointers to stay alive.
 */
#include "model/objects/image_record.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "model/document_state.h"
#include "platform/system/atomic_file.h"

namespace orvel::model {

bool ImageRecordAddRef(PDF_IMAGE_DATA* record) {
    if (record == nullptr) {
        return false;
    }
    // The count is only a field; neither function here frees or removes the record when it reaches
    // zero.
    ++record->references;
    return true;
}

void ImageRecordRelease(PDF_IMAGE_DATA* record) {
    if (record != nullptr) {
        --record->references;
    }
}

PDF_IMAGE_DATA* FindImageRecord(PDFDocumentState& document, int key) {
    // -1 is the key of a record that has none, so it never matches.
    if (key == -1) {
        return nullptr;
    }
    for (const auto& r : document.image_records) {
        if (r != nullptr && r->key == key) {
            return r.get();
        }
    }
    return nullptr;
}

std::shared_ptr<PDF_IMAGE_DATA> AddImageRecord(PDFDocumentState& document,
                                               std::shared_ptr<PDF_IMAGE_DATA> record) {
    if (record == nullptr) {
        return nullptr;
    }
    // Only unkeyed records are shared; a keyed record is always appended, even when one with the
    // same key is already stored.
    if (record->key == -1) {
        // A twin whose encoding waits is encoded now: the match goes by the bytes.
        for (const auto& r : document.image_records) {
            // Only pending records with the new picture's size and format are encoded, so
            // unrelated ones stay pending.
            if (r != nullptr && r->pending != nullptr && r->width == record->width &&
                r->height == record->height && r->format == record->format) {
                EncodePendingImages(std::span(&r, 1), document.statistics);
            }
        }
        for (const auto& r : document.image_records) {
            if (r != nullptr && r->width == record->width && r->height == record->height &&
                r->format == record->format &&
                r->transparent_colour == record->transparent_colour &&
                r->single_colour == record->single_colour && r->bytes == record->bytes) {
                // The stored twin is returned instead, and the new record is not added to the
                // list.
                return r;
            }
        }
    }
    document.image_records.push_back(record);
    return record;
}

PDF_IMAGE_DATA* NewImageRecord(PDFDocumentState& document, std::vector<uint8_t> bytes, int width,
                               int height, int transparent_colour, bool grey) {
    auto r = std::make_shared<PDF_IMAGE_DATA>();
    r->bytes = std::move(bytes);
    r->width = width;
    r->height = height;
    r->transparent_colour = transparent_colour;
    r->grey = grey;
    r->format = kPicturePng;
    r->key = -1;
    r->transparent = false;
    r->references = 0;
    // A joined picture is never treated as one colour.
    r->single_colour = -1;
    // The serial advances even when the record is then dropped for a twin.
    r->serial = document.image_serial++;
    return AddImageRecord(document, std::move(r)).get();
}

void RemoveAllImageRecords(PDFDocumentState& document) {
    document.image_records.clear();
}

std::string MakeImageFileName(const PDFDocumentState& document, const PDF_IMAGE_DATA* record,
                              int format, const std::string& path) {
    static constexpr const char* kExtensions[] = {"dib", "jpg", "png", "gif"};
    // Formats 0 to 3 index the extension table; a null record or any other format gives an empty
    // name.
    if (record == nullptr || format < 0 || format > 3) {
        return {};
    }
    // The path is joined as a plain string with no separator added: path "out/", prefix "img",
    // serial 7 and format 2 give "out/img7.png".
    return path + document.image_name_prefix + std::to_string(record->serial) + "." +
           kExtensions[format];
}

bool WriteBytesToFile(const std::filesystem::path& path, const uint8_t* bytes, int count) {
    if (bytes == nullptr || count < 0) {
        return false;
    }
    system::AtomicFile file;
    // Each step runs only if the previous one succeeded; a zero count still creates and commits an
    // empty file.
    return file.Create(path) && file.Write(std::span(bytes, static_cast<size_t>(count))) &&
           file.Commit();
}

}  // namespace orvel::model
