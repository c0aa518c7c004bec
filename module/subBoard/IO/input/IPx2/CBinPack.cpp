/*
 * Lays windows out on one growing area and reports the size that area ends up with. The first
 * window's size is the starting area; each window then takes a free node, which is split, or makes
 * the area grow when no node is large enough. A placed window is never moved, so the input order
 * decides both the layout and whether it succeeds.
 */
#include "module/subBoard/IO/input/IPx2/CBinPack.h"

bool CBinPack::fit(std::vector<Rect>& windows, uint32_t& width, uint32_t& height)
{
    if (windows.empty()) {
        return false;
    }
    m_root = std::make_shared<tagSRectNode>();
    m_root->w = windows.front().width;
    m_root->h = windows.front().height;
    for (Rect& window : windows) {
        Node node = findNode(m_root, window.width, window.height);
        node = node != nullptr ? splitNode(node, window.width, window.height) : growNode(window.width, window.height);
        // Null comes back when a window is both wider and taller than the packed area: 100x100
        // followed by 200x200 ends here. Windows placed before it keep their new x and y.
        if (node == nullptr) {
            width = 0;
            height = 0;
            return false;
        }
        window.x = node->x;
        window.y = node->y;
    }
    width = m_root->w;
    height = m_root->h;
    return true;
}

CBinPack::Node CBinPack::findNode(const Node& node, uint32_t w, uint32_t h) const
{
    if (node == nullptr) {
        return nullptr;
    }
    if (node->used) {
        Node found = findNode(node->right, w, h);
        return found != nullptr ? found : findNode(node->down, w, h);
    }
    return w <= node->w && h <= node->h ? node : nullptr;
}

// Needs w and h no larger than the node's, as findNode ensures; otherwise the unsigned
// subtractions would wrap.
CBinPack::Node CBinPack::splitNode(const Node& node, uint32_t w, uint32_t h)
{
    node->used = true;
    // The right child is only as high as the placed window: a full-height one would share the
    // corner below-right with the down child, and two windows could land on the same place.
    node->right = std::make_shared<tagSRectNode>(tagSRectNode{false, node->x + w, node->y, node->w - w, h, {}, {}});
    node->down =
        std::make_shared<tagSRectNode>(tagSRectNode{false, node->x, node->y + h, node->w, node->h - h, {}, {}});
    return node;
}

CBinPack::Node CBinPack::growNode(uint32_t w, uint32_t h)
{
    const uint64_t width = m_root->w;
    const uint64_t height = m_root->h;
    const bool canRight = h <= height;
    const bool canDown = w <= width;
    if (canRight && canDown) {
        // With three 1920x1080 windows, the first growth compares 17280 with 17280 and goes right
        // to 3840x1080; the next compares 34560 with 17280 and goes down to 3840x2160.
        return 9 * width <= 16 * height ? growRight(w, h) : growDown(w, h);
    }
    if (canRight) {
        return growRight(w, h);
    }
    if (canDown) {
        return growDown(w, h);
    }
    return nullptr;
}

CBinPack::Node CBinPack::growRight(uint32_t w, uint32_t h)
{
    auto root = std::make_shared<tagSRectNode>();
    root->used = true;
    root->w = m_root->w + w;
    root->h = m_root->h;
    root->right = std::make_shared<tagSRectNode>(tagSRectNode{false, m_root->w, 0, w, m_root->h, {}, {}});
    // The old tree keeps its own coordinates, so hanging it under the new root moves no placed
    // window.
    root->down = m_root;
    m_root = root;
    Node node = findNode(m_root, w, h);
    return node != nullptr ? splitNode(node, w, h) : nullptr;
}

CBinPack::Node CBinPack::growDown(uint32_t w, uint32_t h)
{
    auto root = std::make_shared<tagSRectNode>();
    root->used = true;
    root->w = m_root->w;
    root->h = m_root->h + h;
    root->right = m_root;
    root->down = std::make_shared<tagSRectNode>(tagSRectNode{false, 0, m_root->h, m_root->w, h, {}, {}});
    m_root = root;
    Node node = findNode(m_root, w, h);
    return node != nullptr ? splitNode(node, w, h) : nullptr;
}
