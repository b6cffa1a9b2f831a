// The octree colour quantizer.
#include "engine/quantizer.h"

#include <algorithm>

namespace orvel::engine {

// While the tree grows, up to max(max_colours, 16) leaves are allowed; requested_ keeps the
// asked-for count for SetColorTable. A bit depth outside 0 to 7 becomes 8, and there is one
// reducible list per level 0 to bits_.
CQuantizer::CQuantizer(unsigned max_colours, int colour_bits)
    : limit_(std::max(max_colours, 16u)),
      requested_(max_colours),
      bits_(colour_bits > 7 || colour_bits < 0 ? 8 : colour_bits) {
    reducible_.assign(static_cast<std::size_t>(bits_) + 1, nullptr);
}

CQuantizer::~CQuantizer() {
    // Free deep trees level by level rather than by recursion of the destructors.
    std::vector<std::unique_ptr<Node>> pending;
    if (root_)
        pending.push_back(std::move(root_));
    while (!pending.empty()) {
        std::unique_ptr<Node> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->child) {
            if (c)
                pending.push_back(std::move(c));
        }
    }
}

// Only 1, 4, 8 and 24 bits per pixel are read; after each pixel the tree is reduced until its leaf
// count is back within the limit.
bool CQuantizer::ProcessImage(std::span<const uint8_t> packed_dib) {
    const auto layout = image::ParseDibLayout(packed_dib);
    if (!layout)
        return false;
    const int bpp = layout->bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        return false;
    const uint8_t* palette = packed_dib.data() + layout->paletteOffset;
    const uint8_t* bits = packed_dib.data() + layout->bitsOffset;
    for (int y = 0; y < layout->height; ++y) {
        const uint8_t* row = bits + static_cast<std::size_t>(y) * layout->stride;
        for (int x = 0; x < layout->width; ++x) {
            if (bpp == 24) {
                const uint8_t* p = row + static_cast<std::size_t>(x) * 3;
                // 24-bit pixels are stored blue, green, red and added with alpha 0.
                AddColor(p[2], p[1], p[0], 0);
            } else {
                // Indexed pixels are packed from the high bits: at 4 bits and x = 3, per_byte is
                // 2, the byte is row[1] and the shift is 0, the low four bits. An index past the
                // palette adds black with alpha 0.
                const int per_byte = 8 / bpp;
                const uint8_t byte = row[x / per_byte];
                const int shift = 8 - bpp * (x % per_byte + 1);
                const unsigned index = (byte >> shift) & ((1u << bpp) - 1);
                if (index < layout->paletteCount) {
                    const uint8_t* e = palette + index * 4;
                    AddColor(e[2], e[1], e[0], e[3]);
                } else {
                    AddColor(0, 0, 0, 0);
                }
            }
            while (leaf_count_ > limit_)
                ReduceTree();
        }
    }
    return true;
}

void CQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    std::unique_ptr<Node>* slot = &root_;
    // At each level bit 7 - level of red, green and blue picks the child as r<<2 | g<<1 | b: red
    // 128, green 0, blue 255 go to child 5 at level 0. A node made at level bits_ is a leaf; a
    // node made higher joins its level's reducible list.
    for (int level = 0;; ++level) {
        if (!*slot) {
            *slot = std::make_unique<Node>();
            Node* made = slot->get();
            if (level == bits_) {
                made->leaf = true;
                ++leaf_count_;
            } else {
                made->next_reducible = reducible_[static_cast<std::size_t>(level)];
                reducible_[static_cast<std::size_t>(level)] = made;
            }
        }
        Node* node = slot->get();
        if (node->leaf) {
            ++node->pixels;
            node->red += red;
            node->green += green;
            node->blue += blue;
            node->alpha += alpha;
            return;
        }
        const int shift = 7 - level;
        const int index =
            (((red >> shift) & 1) << 2) | (((green >> shift) & 1) << 1) | ((blue >> shift) & 1);
        slot = &node->child[index];
    }
}

// The deepest level below bits_ that has a reducible node is chosen, so the finest colour splits
// merge first; with none left, nothing changes.
void CQuantizer::ReduceTree() {
    int level = bits_ - 1;
    while (level > 0 && reducible_[static_cast<std::size_t>(level)] == nullptr)
        --level;
    Node* node = reducible_[static_cast<std::size_t>(level)];
    if (node == nullptr)
        return;
    // The node leaves its list, then its children's sums fold into it and the node becomes a leaf.
    reducible_[static_cast<std::size_t>(level)] = node->next_reducible;
    unsigned children = 0;
    for (auto& c : node->child) {
        if (!c)
            continue;
        node->pixels += c->pixels;
        node->red += c->red;
        node->green += c->green;
        node->blue += c->blue;
        node->alpha += c->alpha;
        // A child that was not a leaf yet leaves its level's reducible list.
        if (!c->leaf) {
            // Every list is searched, so a freed child is never left linked.
            for (std::size_t l = 0; l < reducible_.size(); ++l) {
                for (Node** p = &reducible_[l]; *p != nullptr; p = &(*p)->next_reducible) {
                    if (*p == c.get()) {
                        *p = c->next_reducible;
                        break;
                    }
                }
            }
        }
        c.reset();
        ++children;
    }
    node->leaf = true;
    // The merged node is one leaf in place of its children: three children lower leaf_count_ by
    // two.
    leaf_count_ -= children > 0 ? children - 1 : 0;
    if (children == 0)
        ++leaf_count_;
}

void CQuantizer::CollectLeaves(const Node* node, std::vector<const Node*>& out) const {
    if (node == nullptr)
        return;
    if (node->leaf) {
        out.push_back(node);
        return;
    }
    for (const auto& c : node->child)
        CollectLeaves(c.get(), out);
}

// `table` must hold k entries when requested_ is 16 or more or k is at most requested_, and
// requested_ entries otherwise; entries are per-leaf means in blue, green, red, alpha order.
void CQuantizer::SetColorTable(image::RgbQuad* table) const {
    std::vector<const Node*> leaves;
    CollectLeaves(root_.get(), leaves);
    auto mean = [](uint32_t sum, uint32_t n) { return static_cast<uint8_t>(n ? sum / n : 0); };
    const std::size_t k = leaves.size();
    if (requested_ >= 16 || k <= requested_) {
        for (std::size_t i = 0; i < k; ++i) {
            const Node* l = leaves[i];
            table[i] = image::RgbQuad{mean(l->blue, l->pixels), mean(l->green, l->pixels),
                                      mean(l->red, l->pixels), mean(l->alpha, l->pixels)};
        }
        return;
    }
    // With more leaves than asked for, leaves are taken in tree order in requested_ consecutive
    // groups, each a pixel-weighted mean: k = 10 and n = 4 give index ranges [0,2), [2,5), [5,7)
    // and [7,10).
    const std::size_t n = requested_;
    for (std::size_t c = 0; c < n; ++c) {
        uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
        for (std::size_t i = c * k / n; i < (c + 1) * k / n; ++i) {
            const Node* l = leaves[i];
            r += l->red;
            g += l->green;
            b += l->blue;
            a += l->alpha;
            count += l->pixels;
        }
        auto avg = [count](uint64_t s) { return static_cast<uint8_t>(count ? s / count : 0); };
        table[c] = image::RgbQuad{avg(b), avg(g), avg(r), avg(a)};
    }
}

}  // namespace orvel::engine
