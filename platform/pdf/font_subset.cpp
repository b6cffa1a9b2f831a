/*
 * Cuts a TrueType or OpenType font program down to a chosen set of glyphs with HarfBuzz's
 * subsetter and returns the result as bytes. Each HarfBuzz object is held by a unique_ptr whose
 * deleter calls the matching destroy function, so every throw on the way releases what was made so
 * far. The flow runs from blob to face, then to subset input and subset face, and finally to the
 * serialized blob copied into a std::string.
 */
#include "platform/pdf/font_subset.h"

#include <memory>

#include <hb-subset.h>
#include <hb.h>

#include "platform/pdf/error.h"

namespace orvel::pdf {

namespace {

// Adapts a HarfBuzz destroy function into a unique_ptr deleter, so each alias below frees its
// object with the right call.
template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using InputPtr =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

}  // namespace

std::string SubsetFontProgram(std::string_view font_file, int face_index,
                              const std::set<std::uint16_t>& glyphs) {
    // HB_MEMORY_MODE_READONLY: HarfBuzz reads `font_file` in place; the
    // blob does not outlive this call.
    BlobPtr blob(hb_blob_create_or_fail(font_file.data(),
                                        static_cast<unsigned>(font_file.size()),
                                        HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    // create_or_fail returns null rather than an empty blob on failure, which is what makes this
    // test possible.
    if (!blob)
        throw Error(ErrorCode::kBadObject, "font program could not be read for subsetting");
    FacePtr face(hb_face_create(blob.get(), static_cast<unsigned>(face_index)));
    // hb_face_create hands back an object even for data or an index it cannot use, so a glyph
    // count of zero is treated as that failure.
    if (hb_face_get_glyph_count(face.get()) == 0)
        throw Error(ErrorCode::kBadObject, "font program has no glyphs to subset");
    InputPtr input(hb_subset_input_create_or_fail());
    if (!input)
        throw Error(ErrorCode::kGeneral, "font subsetter could not start");
    hb_set_t* set = hb_subset_input_glyph_set(input.get());
    // Glyph 0 is added whatever the caller passes, as the header promises.
    hb_set_add(set, 0);
    for (std::uint16_t g : glyphs)
        hb_set_add(set, g);
    // Keep glyph ids; drop the character map's other entries and the
    // layout tables a PDF reader does not use.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    // These tags are added to whatever the input's drop-table set already holds.
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "morx", "kern"})
        hb_set_add(drop, hb_tag_from_string(tag, -1));
    FacePtr subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset)
        throw Error(ErrorCode::kBadObject, "font subsetting failed");
    // The subset face is serialized into a blob owned by `out`, and the bytes are copied into the
    // returned string before that blob is destroyed at return.
    BlobPtr out(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    if (data == nullptr || length == 0)
        throw Error(ErrorCode::kBadObject, "font subsetting gave an empty font");
    return std::string(data, length);
}

}  // namespace orvel::pdf
