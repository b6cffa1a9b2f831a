// GIF through giflib. Frames are composed on the logical screen as a viewer shows them
// (disposal "restore to background" clears to transparent, "restore to previous" puts back the
// screen as it was).
#include <algorithm>
#include <cstring>
#include <string>

#include <gif_lib.h>

#include "platform/image/codec_internal.h"

namespace orvel::image::detail {

namespace {

// Source bytes for giflib's read callback, with how many of them have already been handed out.
struct Input {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

// Copies at most the bytes still left and advances the position, so once the span is exhausted
// every call returns 0 and giflib reports a read error instead of reading past the end. For
// example, with 10 bytes left and 16 requested, 10 are copied and 10 is returned.
int ReadFn(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<Input*>(gif->UserData);
    if (length < 0)
        return 0;
    size_t n = std::min(size_t(length), in->bytes.size() - in->position);
    std::memcpy(out, in->bytes.data() + in->position, n);
    in->position += n;
    return int(n);
}

// Appends to the output vector in UserData. Returning 0 instead of the requested length tells
// giflib the write came up short, so running out of memory becomes a GIF error rather than an
// exception thrown through the C library.
int WriteFn(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// giflib may have no text for a code, so a generic message stands in for null.
std::string GifMessage(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "damaged file");
}

// Closes the decoder on every exit from the functions that use it, including the many throw paths;
// the close error is ignored because nothing more can be done with it.
struct DecodeGuard {
    GifFileType* gif = nullptr;
    ~DecodeGuard() {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// giflib reports an open failure only through the error out-parameter, which is turned into the
// thrown message.
GifFileType* OpenGif(Input* input) {
    int error = 0;
    GifFileType* gif = DGifOpen(input, ReadFn, &error);
    if (!gif)
        throw ImageError(GifMessage(error));
    return gif;
}

// Skips the rest of an extension or of an image's compressed data.
void SkipExtension(GifFileType* gif, GifByteType* block) {
    // Each call returns the next sub-block, and the chain ends when giflib hands back a null
    // block.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            throw ImageError(GifMessage(gif->Error));
    }
}

// One composed screen pixel; alpha 0 means nothing has been drawn there yet or it was cleared to
// background.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

}  // namespace

// Walks the records without drawing anything; a frame counts once its compressed data has been
// read to the end.
int CountGifFrames(std::span<const uint8_t> bytes) {
    Input input{bytes};
    DecodeGuard guard;
    guard.gif = OpenGif(&input);
    GifFileType* gif = guard.gif;
    int frames = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            // A read error after at least one full frame ends the count, so a truncated file still
            // reports the frames before the cut. An error before any frame is an error.
            if (frames > 0)
                break;  // cut after a whole frame: the frames before it count
            throw ImageError(GifMessage(gif->Error));
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                throw ImageError(GifMessage(gif->Error));
            SkipExtension(gif, block);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                throw ImageError(GifMessage(gif->Error));
            int size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &size, &block) == GIF_ERROR)
                throw ImageError(GifMessage(gif->Error));
            // The rest of the frame's code blocks must be drained before the next record type can
            // be read.
            while (block != nullptr) {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
                    throw ImageError(GifMessage(gif->Error));
            }
            ++frames;
        }
    }
    // A file with only extensions and a terminator has nothing to show.
    if (frames == 0)
        throw ImageError("GIF: no picture");
    return frames;
}

// Frames must be drawn in file order from the first, because each one is composed on what earlier
// frames and their disposal left on the screen.
Image DecodeGif(std::span<const uint8_t> bytes, int frame) {
    if (frame < 0)
        throw ImageError("GIF: no such frame");
    Input input{bytes};
    DecodeGuard guard;
    guard.gif = OpenGif(&input);
    GifFileType* gif = guard.gif;
    int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0)
        throw ImageError("GIF: empty logical screen");
    CheckDecodeSize(width, height, "GIF");

    // The logical screen, top row first; from calloc, so that a damaged header claiming a huge
    // screen costs no memory until frames are drawn on it.
    const size_t pixels = size_t(width) * size_t(height);
    // AllocateHeapBytes zero-fills, so the screen starts with every pixel Rgba{}, which is fully
    // transparent.
    HeapBytes screenBytes = AllocateHeapBytes(pixels * sizeof(Rgba));
    Rgba* screen = reinterpret_cast<Rgba*>(screenBytes.get());
    // What a frame to be undone ("restore to previous") covers, kept before it is drawn: only
    // its own part of the screen changes until then.
    std::vector<Rgba> saved;
    // The saved rectangle is already clipped to the screen, so restoring it needs no further
    // bounds checks.
    int savedLeft = 0, savedTop = 0, savedWidth = 0, savedHeight = 0;
    // The graphics control that applies to the next image; an extension fills it in, and it is
    // reset after each frame.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GraphicsControlBlock frameGcb = gcb;
    // Disposal and rectangle of the frame just drawn, applied only when the next image record
    // arrives.
    int previousDisposal = DISPOSAL_UNSPECIFIED;
    int prevLeft = 0, prevTop = 0, prevWidth = 0, prevHeight = 0;
    const ColorMapObject* frameMap = nullptr;
    std::vector<GifByteType> line;
    int index = 0;
    bool done = false;
    while (!done) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            throw ImageError(GifMessage(gif->Error));
        switch (type) {
            case TERMINATE_RECORD_TYPE:
                throw ImageError("GIF: no frame " + std::to_string(frame));
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                    throw ImageError(GifMessage(gif->Error));
                }
                // block[0] is the sub-block length; the conversion reads four bytes after it, so
                // shorter blocks are ignored and the defaults stand.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                    DGifExtensionToGCB(block[0], block + 1, &gcb);
                }
                SkipExtension(gif, block);
                break;
            }
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) == GIF_ERROR)
                    throw ImageError(GifMessage(gif->Error));
                const GifImageDesc& desc = gif->Image;
                // A frame's own colour table takes precedence over the global one.
                const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
                if (!map || !map->Colors)
                    throw ImageError("GIF: no colour table");
                if (desc.Width <= 0 || desc.Height <= 0)
                    throw ImageError("GIF: empty frame");
                CheckDecodeSize(desc.Width, desc.Height, "GIF");
                // What the previous frame asked to happen after it was shown.
                if (previousDisposal == DISPOSE_BACKGROUND) {
                    // The clear is clipped to the screen; a previous frame at left -5, width 10
                    // clears only x 0 to 4.
                    for (int y = std::max(0, prevTop); y < std::min(height, prevTop + prevHeight);
                         ++y) {
                        for (int x = std::max(0, prevLeft);
                             x < std::min(width, prevLeft + prevWidth); ++x) {
                            screen[size_t(y) * size_t(width) + size_t(x)] = Rgba{};
                        }
                    }
                } else if (previousDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
                    // Puts back the screen as it was before the previous frame was drawn, using
                    // the snapshot taken then.
                    for (int row = 0; row < savedHeight; ++row) {
                        std::copy_n(saved.begin() + ptrdiff_t(row) * savedWidth, savedWidth,
                                    screen + size_t(savedTop + row) * size_t(width) +
                                        size_t(savedLeft));
                    }
                }
                saved.clear();
                // A snapshot is taken only when this frame asks to be undone later. Example: Left
                // 90, Width 20 on a 100-wide screen gives savedLeft 90 and savedWidth 10.
                if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
                    savedLeft = std::clamp(desc.Left, 0, width);
                    savedTop = std::clamp(desc.Top, 0, height);
                    savedWidth = std::clamp(desc.Left + desc.Width, 0, width) - savedLeft;
                    savedHeight = std::clamp(desc.Top + desc.Height, 0, height) - savedTop;
                    saved.reserve(size_t(savedWidth) * size_t(savedHeight));
                    for (int row = 0; row < savedHeight; ++row) {
                        const Rgba* from =
                            screen + size_t(savedTop + row) * size_t(width) + size_t(savedLeft);
                        saved.insert(saved.end(), from, from + savedWidth);
                    }
                }
                // Rows in file order; interlaced pictures come in four passes.
                std::vector<int> order;
                order.reserve(size_t(desc.Height));
                if (desc.Interlace) {
                    // Pass starts and steps of GIF interlacing; a 10-row frame yields rows 0, 8,
                    // 4, 2, 6, 1, 3, 5, 7, 9.
                    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
                    for (int pass = 0; pass < 4; ++pass) {
                        for (int y = kStart[pass]; y < desc.Height; y += kStep[pass])
                            order.push_back(y);
                    }
                } else {
                    for (int y = 0; y < desc.Height; ++y)
                        order.push_back(y);
                }
                line.resize(size_t(desc.Width));
                for (int row : order) {
                    // Every row is read even when it falls off the screen, because giflib's stream
                    // must advance by one row per call.
                    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                        throw ImageError(GifMessage(gif->Error));
                    }
                    int y = desc.Top + row;
                    if (y < 0 || y >= height)
                        continue;
                    for (int i = 0; i < desc.Width; ++i) {
                        int x = desc.Left + i;
                        if (x < 0 || x >= width)
                            continue;
                        int c = line[size_t(i)];
                        // The transparent index leaves the screen pixel as it was, so earlier
                        // frames show through.
                        if (c == gcb.TransparentColor)
                            continue;
                        Rgba& p = screen[size_t(y) * size_t(width) + size_t(x)];
                        // An index past the colour table's size is drawn as opaque black.
                        if (c < map->ColorCount) {
                            const GifColorType& colour = map->Colors[c];
                            p = Rgba{colour.Red, colour.Green, colour.Blue, 255};
                        } else {
                            p = Rgba{0, 0, 0, 255};
                        }
                    }
                }
                // The wanted frame is returned as composed; its own disposal belongs to what would
                // come after it, so it is not applied, and the rest of the file is not read.
                if (index == frame) {
                    frameMap = map;
                    frameGcb = gcb;
                    done = true;
                    break;
                }
                previousDisposal = gcb.DisposalMode;
                prevLeft = desc.Left;
                prevTop = desc.Top;
                prevWidth = desc.Width;
                prevHeight = desc.Height;
                // A graphic control extension governs only the image that follows it.
                gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
                ++index;
                break;
            }
            // Other record types carry nothing that changes the picture.
            default:
                break;
        }
    }

    // Paletted output with the frame's colour table when every shown colour is in it. Runs of
    // one colour are common: the last colour's answer is kept. No table of the screen's
    // indices is made: a screen can hold hundreds of millions of pixels.
    int count = std::clamp(frameMap->ColorCount, 1, 256);
    // The answer cache starts empty; the -2 sentinel stops the first pixel from matching the
    // default black.
    Rgba lastColour{};
    int lastIndex = -2;  // -2: no colour looked up yet; -1: not in the table
    auto indexOf = [&](const Rgba& p) -> int {
        if (lastIndex != -2 && p.r == lastColour.r && p.g == lastColour.g && p.b == lastColour.b)
            return lastIndex;
        lastColour = p;
        lastIndex = -1;
        for (int i = 0; i < count; ++i) {
            // The transparent index is never chosen for an opaque pixel, even if its RGB matches.
            if (i == frameGcb.TransparentColor)
                continue;
            const GifColorType& c = frameMap->Colors[i];
            if (c.Red == p.r && c.Green == p.g && c.Blue == p.b) {
                lastIndex = i;
                break;
            }
        }
        return lastIndex;
    };
    // Both answers are needed in full: a colour outside the table must not hide that the
    // screen has transparent pixels, which the 24-bit picture then keeps in its alpha.
    bool transparentPixels = false;
    bool fits = true;
    // The scan stops once both answers are settled, that is, when the colours no longer fit and a
    // transparent pixel has been seen.
    for (size_t i = 0; i < pixels && (fits || !transparentPixels); ++i) {
        if (screen[i].a == 0)
            transparentPixels = true;
        else if (fits && indexOf(screen[i]) < 0)
            fits = false;
    }
    int transparentIndex = frameGcb.TransparentColor;
    // Transparent pixels can stay paletted only if the frame's transparent index is a real entry
    // in the table.
    if (transparentPixels && (transparentIndex < 0 || transparentIndex >= count))
        fits = false;
    if (fits) {
        // The smallest depth the Image supports; for example, 2 colours give 1 bit, 5 give 4, and
        // 17 give 8.
        int bits = count <= 2 ? 1 : (count <= 16 ? 4 : 8);
        Image image(width, height, bits);
        image.SetType(Format::kGif);
        std::vector<RgbQuad> table(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const GifColorType& c = frameMap->Colors[i];
            table[size_t(i)] = MakeRgb(c.Red, c.Green, c.Blue);
        }
        image.SetPalette(table);
        for (int y = 0; y < height; ++y) {
            const Rgba* row = screen + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                const int k = row[x].a == 0 ? transparentIndex : indexOf(row[x]);
                // Image row 0 is the bottom row, so screen row y lands at height - 1 - y.
                image.SetPixelIndex(x, height - 1 - y, uint8_t(k));
            }
        }
        if (transparentPixels)
            image.SetTransparentColor(ToColorRef(table[size_t(transparentIndex)]));
        return image;
    }
    Image image(width, height, 24);
    image.SetType(Format::kGif);
    if (transparentPixels)
        image.AlphaCreate();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.Row(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const Rgba& p = screen[size_t(y) * size_t(width) + size_t(x)];
            // Each pixel is written as blue, green, red bytes, with alpha kept in the separate
            // plane only when something is transparent.
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
            if (transparentPixels)
                image.AlphaSet(x, height - 1 - y, p.a);
        }
    }
    return image;
}

// GIF holds indices only, so deeper images are reduced on a copy and the caller's image stays
// unchanged.
std::vector<uint8_t> EncodeGif(const Image& source) {
    if (!source.IsValid())
        throw ImageError("GIF: no image");
    const Image* image = &source;
    Image reduced;
    if (source.BitsPerPixel() > 8) {
        reduced = source;
        reduced.DecreaseBpp(8, /*errorDiffusion=*/true);
        image = &reduced;
    }
    const int width = image->Width(), height = image->Height();
    // The logical screen width and height are 16-bit fields in GIF.
    if (width > 65535 || height > 65535)
        throw ImageError("GIF: picture too large");
    // The largest index actually used sets the table size as well, so pixels beyond the palette
    // still have an entry. For example, a 16-colour palette with a pixel index of 20 gives 21
    // entries, mapBits 5, and a 32-entry table.
    int used = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            used = std::max(used, int(image->GetPixelIndex(x, y)) + 1);
    }
    int entries = std::max(image->PaletteSize(), used);
    int mapBits = 1;
    while ((1 << mapBits) < entries)
        ++mapBits;
    // Table sizes are powers of two with at least 2 entries; entries past the palette stay zero,
    // which is black.
    std::vector<GifColorType> colours(size_t(1) << mapBits);
    for (int i = 0; i < image->PaletteSize(); ++i) {
        RgbQuad c = image->GetPaletteColor(i);
        colours[size_t(i)] = GifColorType{c.red, c.green, c.blue};
    }
    ColorMapObject* map = GifMakeMapObject(1 << mapBits, colours.data());
    if (!map)
        throw ImageError("GIF: out of memory");

    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteFn, &error);
    if (!gif) {
        GifFreeMapObject(map);
        throw ImageError(GifMessage(error));
    }
    bool ok = true;
    // The graphics control extension written below needs the GIF89a version string.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
    int transparent = TransparentIndex(*image);
    if (ok && transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&gcb, extension);
        // After the first failure the chained ok checks skip every later step.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int row = 0; ok && row < height; ++row) {
        // The file is written top row first, while the Image's row 0 is the bottom.
        int y = height - 1 - row;
        for (int x = 0; x < width; ++x)
            line[size_t(x)] = image->GetPixelIndex(x, y);
        ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
    // Close runs even after a failure so the encoder is freed; the map is freed after it on both
    // paths.
    int closeError = 0;
    if (EGifCloseFile(gif, &closeError) == GIF_ERROR)
        ok = false;
    GifFreeMapObject(map);
    if (!ok)
        throw ImageError("GIF: encoding failed");
    return out;
}

}  // namespace orvel::image::detail
