// Bitmap drawing: DIBs from the raster records, queued as image bands until the next
// non-raster record, merged (strips of one picture, the XOR/AND/XOR transparency triple)
// and drawn as PDF images with the raster operations a PDF page can show.
#pragma once
#include <cstdint>
#include <optional>

#include "helper/drawing_state.h"
#include "helper/emf_record.h"
#include "helper/playback_context.h"

namespace orvel::helper {

// A DIB of a record decoded to 24 bits (rows bottom-up), with the bit count it had and,
// for 32-bit DIBs, the fourth byte of every pixel (same row order).
struct RecordDib {
    image::Image image;
    int sourceBits = 24;
    std::vector<uint8_t> alpha;
};

// Limit on the pixels of one DIB: a 600-dpi A3 page has 70 million; a record that claims
// more is damaged and would only exhaust memory.
inline constexpr int64_t kMaxDibPixels = int64_t{1} << 27;

// The DIB a record carries at (offBmi, cbBmi) and (offBits, cbBits): header, colour table
// and bit masks checked against the record, RLE4/RLE8 expanded, JPEG and PNG bits decoded,
// 16-bit 5-5-5 and 5-6-5 and bit-field layouts read by their masks, missing rows white.
// None (with a log line) when the record's bitmap is absent or damaged.
std::optional<RecordDib> MakeRecordDib(const EmfRecord& r, uint32_t offBmi, uint32_t cbBmi,
                                       uint32_t offBits, uint32_t cbBits);

// Queues (drawNow false) or draws one bitmap. Sources with rotation or shear are dropped.
void DrawBitmap(EMFPlaybackContext& ctx, EMFImageBand band, bool drawNow);

// Called before every record: for a raster record type nothing happens; any other type
// merges and draws the pending bands.
void FlushImageBands(EMFPlaybackContext& ctx, uint32_t recordType);

// The raster record handlers; each has checked the record holds its fixed fields.
void OnBitBlt(EMFPlaybackContext& ctx, const EmfRecord& r, bool stretch);
void OnStretchDIBits(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnSetDIBitsToDevice(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnAlphaBlend(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnTransparentBlt(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnMaskBlt(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnPlgBlt(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnSetPixelV(EMFPlaybackContext& ctx, const EmfRecord& r);
void OnCreatePatternBrush(EMFPlaybackContext& ctx, const EmfRecord& r, bool mono);

}  // namespace orvel::helper
