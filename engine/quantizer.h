// Octree colour quantizer: counts the colours of a packed DIB into a tree of at most
// `colour bits` levels, folding the most recently made nodes of the deepest level together
// whenever there are more leaves than the working limit, and gives the leaves back as a
// palette. Used for GIF output and for palette reduction.
//
//   CQuantizer q(256, 8);
//   if (q.ProcessImage(dib)) {
//       std::vector<image::RgbQuad> palette(q.GetColorCount());
//       q.SetColorTable(palette.data());
//   }
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace orvel::engine {

class CQuantizer {
public:
    // Colour bits above 7 and negative ones become 8; the working limit is at least 16.
    CQuantizer(unsigned max_colours, int colour_bits);
    virtual ~CQuantizer();
    CQuantizer(const CQuantizer&) = delete;
    CQuantizer& operator=(const CQuantizer&) = delete;

    // Adds every pixel of a packed DIB (1, 4, 8 or 24 bits a pixel); false for other depths
    // and for bytes that are not a complete DIB.
    bool ProcessImage(std::span<const uint8_t> packed_dib);
    // The number of leaves (palette entries).
    unsigned GetColorCount() const { return leaf_count_; }
    // Writes the palette: GetColorCount() entries, or the requested number when fewer than
    // 16 colours were asked for.
    void SetColorTable(image::RgbQuad* table) const;

private:
    struct Node {
        bool leaf = false;
        uint32_t pixels = 0;
        uint32_t red = 0;
        uint32_t green = 0;
        uint32_t blue = 0;
        uint32_t alpha = 0;
        std::unique_ptr<Node> child[8];
        Node* next_reducible = nullptr;
    };

    void AddColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    void ReduceTree();
    void CollectLeaves(const Node* node, std::vector<const Node*>& out) const;

    std::unique_ptr<Node> root_;
    unsigned leaf_count_ = 0;
    std::vector<Node*> reducible_;
    unsigned limit_ = 16;
    unsigned requested_ = 0;
    int bits_ = 8;
};

}  // namespace orvel::engine
