// An output card's rectangle on its screen's canvas, for each eye.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <algorithm>

namespace {
// Both non-empty: the smallest rectangle holding both (edges compared as unsigned); otherwise
// whichever is not empty, or the zero rectangle.
SCanvasRect unite(const SCanvasRect& a, const SCanvasRect& b)
{
    if (a.empty()) {
        return b.empty() ? SCanvasRect{} : b;
    }
    if (b.empty()) {
        return a;
    }
    SCanvasRect u;
    u.x = std::min(a.x, b.x);
    u.y = std::min(a.y, b.y);
    const uint32_t right = std::max(static_cast<uint32_t>(a.x) + a.width, static_cast<uint32_t>(b.x) + b.width);
    const uint32_t bottom = std::max(static_cast<uint32_t>(a.y) + a.height, static_cast<uint32_t>(b.y) + b.height);
    u.width = right - static_cast<uint32_t>(u.x);
    u.height = bottom - static_cast<uint32_t>(u.y);
    return u;
}
}  // namespace

SCanvasRect COutputBoardSimulator::getCanvasSize() const
{
    SCanvasRect canvas;
    for (const COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        if (port->getOutputGroup() != nullptr) {
            canvas = unite(canvas, port->GetFobOrNobOutputPortArea());
        }
    }
    return canvas;
}

SCanvasRect COutputBoardSimulator::getLeftEyeCanvasSize() const
{
    const SCanvasRect canvas = getCanvasSize();
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr) {
        return canvas;
    }
    return OutputGroupVirtualPixel::calVirtualPixelNetArea(screen->getVirtualPixel()->GetVirtualPixelInfo(), canvas,
                                                           false);
}

SCanvasRect COutputBoardSimulator::getRightEyeCanvasSize() const
{
    SCanvasRect right = getLeftEyeCanvasSize();
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr || !screen->get3D()->is3DEnable()) {
        return SCanvasRect{};
    }
    const auto [canvasWidth, canvasHeight] = screen->getLayerCanvas();
    if (screen->get3D()->get3DRightEyePos() == 0) {
        right.x += static_cast<int32_t>(canvasWidth);
    } else {
        right.y += static_cast<int32_t>(canvasHeight);
    }
    return right;
}

SFpgaRect COutputBoardSimulator::getCanvasSizeToFpga() const
{
    const SCanvasRect left = getLeftEyeCanvasSize();
    SFpgaRect result{static_cast<uint32_t>(left.x), static_cast<uint32_t>(left.y), left.width, left.height};
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr || !screen->get3D()->is3DEnable()) {
        return result;
    }
    const SCanvasRect right = getRightEyeCanvasSize();
    if (screen->get3D()->get3DRightEyePos() == 0) {
        result.width += right.width;
    } else {
        result.height += right.height;
    }
    return result;
}

std::pair<uint32_t, uint32_t> COutputBoardSimulator::get3dRightEyeOffset() const
{
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr || !screen->get3D()->is3DEnable()) {
        return {0, 0};
    }
    const SCanvasRect left = getLeftEyeCanvasSize();
    if (screen->get3D()->get3DRightEyePos() == 0) {
        return {left.width, 0};
    }
    return {0, left.height};
}
