// An output card's rectangle on its screen's canvas, for each eye.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Builds the part of the screen canvas that one output card covers and derives from it what the
// other code asks for. Control runs from updateOutPortAreaFormOutputGroup, which hands the
// screens' areas to the ports, to CalCanvasSize, which unites those areas into m_canvas under
// m_cardLock. The getters start from that stored value, so a changed port area stays unseen until
// CalCanvasSize runs again. The eye rectangles are not stored: they are worked out at each call
// from m_canvas and the screen's current virtual pixel and 3D settings.
constexpr uint8_t kNoScreen = 255;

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
    // Unsigned sums wrap, which keeps a negative origin usable: x -10 with width 100 gives a right
    // edge of 90, and 90 minus the unsigned form of -10 is 100 again.
    const uint32_t right = std::max(static_cast<uint32_t>(a.x) + a.width, static_cast<uint32_t>(b.x) + b.width);
    const uint32_t bottom = std::max(static_cast<uint32_t>(a.y) + a.height, static_cast<uint32_t>(b.y) + b.height);
    u.width = right - static_cast<uint32_t>(u.x);
    u.height = bottom - static_cast<uint32_t>(u.y);
    return u;
}
}  // namespace

// Walks the port areas of the screens and picks those naming this card's slot and board type. A
// port that no area names keeps its old screen id and rectangle, since nothing is reset here, and
// when two areas name the same port the later one wins.
bool COutputBoardSimulator::updateOutPortAreaFormOutputGroup()
{
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    if (manager == nullptr) {
        return true;
    }
    const std::vector<COutputPortSimulator*> ports = getPortSimulators<COutputPortSimulator*>();
    for (const std::shared_ptr<COutputGroup>& screen : manager->getVectorOutputGroup()) {
        for (const tagSOutputPortArea& area : screen->getOutputPort()->getOutputPortAreas()) {
            if (area.port.slot != m_slot || area.port.boardType != static_cast<uint8_t>(m_boardType)) {
                continue;
            }
            const auto port = std::find_if(ports.begin(), ports.end(), [&](COutputPortSimulator* p) {
                return p->GetPortIdxToBoard() == area.port.videoIdx;
            });
            if (port == ports.end()) {
                continue;
            }
            (*port)->setOutputGroupId(screen->getOutputGroupIdx());
            (*port)->SetFobOrNobOutputPortArea(area.rect);
        }
    }
    return true;
}

// Returns whether the stored canvas changed, not whether the card has one: losing the last serving
// port gives true once, and false on the next call.
bool COutputBoardSimulator::CalCanvasSize()
{
    SCanvasRect canvas;
    bool anyServes = false;
    for (const COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        // A port's screen id counts while it serves it and names a screen at all.
        const auto [id, serves] = port->getOutputGroupId();
        if (serves == 0 || id.getValue() == kNoScreen) {
            continue;
        }
        anyServes = true;
        // An empty running value gives way to the first non-empty port. Two ports of 1920x1080 at
        // x 0 and x 1920 end up as x 0, width 3840, height 1080.
        canvas = unite(canvas, port->GetFobOrNobOutputPortArea());
    }
    if (!anyServes) {
        // A card that shows no screen yet (every card after a first start) has no canvas.
        spdlog::debug("no valid ports.");
        canvas = SCanvasRect{};
    }
    SCanvasRect previous;
    {
        std::unique_lock lock(m_cardLock);
        previous = m_canvas;
        m_canvas = canvas;
    }
    spdlog::info("CalCanvasSize output board slot={}, canvasSize x={}, y={}, w={}, h={}", m_slot, canvas.x, canvas.y,
                 canvas.width, canvas.height);
    return !(previous == canvas);
}

SCanvasRect COutputBoardSimulator::getCanvasSize() const
{
    std::shared_lock lock(m_cardLock);
    if (m_canvas.empty()) {
        spdlog::debug("COutputBoardSimulator::getCanvasSize() is Empty slot{} board{}", m_slot,
                      static_cast<int>(m_boardType));
    }
    return m_canvas;
}

// The port rectangles go as well as the stored canvas; otherwise the next CalCanvasSize would
// unite the old ones again.
void COutputBoardSimulator::clearCanvasSize()
{
    for (COutputPortSimulator* port : getPortSimulators<COutputPortSimulator*>()) {
        port->SetFobOrNobOutputPortArea(SCanvasRect{});
    }
    std::unique_lock lock(m_cardLock);
    m_canvas = SCanvasRect{};
}

// The second rectangle is zero when there is no screen or 3D is off. Such a rectangle overlaps no
// layer, so callers can test both eyes without asking about 3D first.
std::pair<SCanvasRect, SCanvasRect> COutputBoardSimulator::getEyeCanvasSizes() const
{
    const SCanvasRect canvas = getCanvasSize();
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr) {
        return {canvas, SCanvasRect{}};
    }
    const SCanvasRect left = OutputGroupVirtualPixel::calVirtualPixelNetArea(
        screen->getVirtualPixel()->GetVirtualPixelInfo(), canvas, false);
    if (!screen->get3D()->is3DEnable()) {
        return {left, SCanvasRect{}};
    }
    SCanvasRect right = left;
    const auto [canvasWidth, canvasHeight] = screen->getLayerCanvas();
    if (screen->get3D()->get3DRightEyePos() == 0) {
        // The right eye lies one whole layer canvas further on, not one card further: with a layer
        // canvas 3840 wide, a left eye at x 1920 gets its right eye at x 5760.
        right.x += static_cast<int32_t>(canvasWidth);
    } else {
        right.y += static_cast<int32_t>(canvasHeight);
    }
    return {left, right};
}

SCanvasRect COutputBoardSimulator::getLeftEyeCanvasSize() const
{
    return getEyeCanvasSizes().first;
}

SCanvasRect COutputBoardSimulator::getRightEyeCanvasSize() const
{
    return getEyeCanvasSizes().second;
}

// Joins both eyes into one rectangle that starts at the left eye. Eyes of 1920x1080 give 3840x1080
// for right eye position 0 and 1920x2160 for other positions.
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

// This offset lies within the card's own output, where the eyes are adjacent, so it is the left
// eye's size and not the layer canvas size that getEyeCanvasSizes adds.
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
