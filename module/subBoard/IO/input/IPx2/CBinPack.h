#pragma once

#include "runtime/types/SDRect.h"

#include <cstdint>
#include <memory>
#include <vector>

// A growing binary-tree rectangle packer: each window takes a free node, which splits into the
// area to its right and the area below it; when nothing is free the packed area grows right or
// down, whichever keeps it nearer 16:9.
class CBinPack {
public:
    using Rect = _SDRect<uint32_t, uint32_t, uint32_t, uint32_t>;

    struct tagSRectNode {
        bool used = false;
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t w = 0;
        uint32_t h = 0;
        std::shared_ptr<tagSRectNode> right;
        std::shared_ptr<tagSRectNode> down;
    };
    using Node = std::shared_ptr<tagSRectNode>;

    // Places the windows in order (sets x and y of each) and gives the packed width and height;
    // false, with both 0, when a window cannot be placed; false and untouched for no windows.
    bool fit(std::vector<Rect>& windows, uint32_t& width, uint32_t& height);

    Node findNode(const Node& node, uint32_t w, uint32_t h) const;
    Node splitNode(const Node& node, uint32_t w, uint32_t h);
    Node growNode(uint32_t w, uint32_t h);
    Node growRight(uint32_t w, uint32_t h);
    Node growDown(uint32_t w, uint32_t h);

private:
    Node m_root;
};
