// The scaler record of each layer on an output card: which channel feeds it, the crop of its
// source, where it lands on the card and the phases that keep a scaled picture seamless.
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
// Turns the layers stored on a card into the scaler records for its FPGA. updateScalerParam copies
// the layer list, has calLayerValid, getOutputSerdesIdx and calScalerParam work on each entry, and
// writes the list back; getLayerParamsForFpga later hands out the finished records. The channels
// must have been assigned before, because a layer finds its channel in m_lastInputPorts.
// calScalerParam fills in card, channel and signal state, while calScalerParamDetails does the
// geometry from the clip, the layer and the eye rectangles. The helpers take m_cardLock
// themselves, so it is not held while the records are computed.
constexpr uint32_t kMaxLeftMargin = 8;
constexpr uint8_t kBit0 = 0x01;
constexpr uint8_t kBit1 = 0x02;

CDeviceSimulatorHelper* hubOf(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

CInputBoardSimulator* inputCard(uint16_t slot, uint8_t boardType)
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr
               ? device->getSubBoardSimulator<CInputBoardSimulator*>(slot, static_cast<ESubBoardID>(boardType), 1)
               : nullptr;
}

// Both areas unsigned, as the card's FPGA compares them.
bool misses(const SCanvasRect& k, const SCanvasRect& l)
{
    const auto kx = static_cast<uint32_t>(k.x);
    const auto ky = static_cast<uint32_t>(k.y);
    const auto lx = static_cast<uint32_t>(l.x);
    const auto ly = static_cast<uint32_t>(l.y);
    // Areas that only touch count as missing each other: with k ending at x 1920, an area starting
    // at 1920 misses it. A zero rectangle is missed by every area, which makes the right eye drop
    // out when 3D is off.
    return lx >= kx + k.width || kx >= lx + l.width || ly >= ky + k.height || ky >= ly + l.height;
}

// A clip record for the source area of a layer: zeros, both scale factors 1.
SVibVideoMultiClip emptyClip()
{
    SVibVideoMultiClip clip;
    clip.xPercent = 0.0;
    clip.yPercent = 0.0;
    clip.widthPercent = 1.0;
    clip.heightPercent = 1.0;
    return clip;
}

SCanvasRect rectOf(const SOGLayerInfoData& layer)
{
    return SCanvasRect{layer.x, layer.y, layer.width, layer.height};
}

// n div d and n mod d, with a zero divisor giving quotient 0 and the dividend as remainder.
uint32_t quotient(uint32_t n, uint32_t d)
{
    return d != 0 ? n / d : 0;
}
uint32_t remainder(uint32_t n, uint32_t d)
{
    return d != 0 ? n % d : n;
}
}  // namespace

// Works on a copy in three steps: read the list under the lock, compute without it, and store it
// under the lock again. The caller must hold neither m_recomputeMutex nor m_cardLock. The result
// tells whether the card has layers at all, not whether any of them is valid.
bool COutputBoardSimulator::updateScalerParam()
{
    // The recompute lock keeps a concurrent recomputation from being written over by this one.
    std::lock_guard recompute(m_recomputeMutex);
    std::vector<SLayerAndScalerParam> entries;
    {
        std::unique_lock lock(m_cardLock);
        entries = m_layerAndScalerParam;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SLayerAndScalerParam& entry = entries[i];
        // The position in the card's list is the layer index used for the clip lookup, so entries
        // must not be reordered or removed within this loop.
        const auto idx = static_cast<uint8_t>(i);
        const tagSOGLayerVideo& video = entry.layer.OGLayerVideo;
        uint8_t channel = 0;
        // A layer counts as valid only when its input holds a channel on this card: a record
        // without one is all zero and would show nothing, or the wrong input.
        const bool hasChannel = getOutputSerdesIdx(video.boardSlot, video.boardType, video.videoIdx, channel);
        const bool drawable = entry.layer.width != 0 && entry.layer.height != 0;
        // An invalid layer stays in the list with its flag cleared, so the positions of the layers
        // behind it do not shift.
        const bool valid = calLayerValid(idx, video) && hasChannel && drawable;
        spdlog::info("updateScalerParam find slot{} board{} videoIdx{} layerIdx={}, layerValid={}", video.boardSlot,
                     video.boardType, video.videoIdx, i, valid);
        entry.scaler = calScalerParam(entry.layer, idx);
        entry.valid = valid;
    }
    {
        std::unique_lock lock(m_cardLock);
        m_layerAndScalerParam = entries;
    }
    printLayerSaclerInfos("updateScalerParam");
    return !entries.empty();
}

// A layer passes when its input card and port are found, the port is valid, the card has a screen
// and a device helper, and the clip lookup succeeds. The clip itself is discarded here;
// calScalerParam fetches it again.
bool COutputBoardSimulator::calLayerValid(uint8_t layerIdx, const tagSOGLayerVideo& video)
{
    CInputBoardSimulator* card = inputCard(video.boardSlot, video.boardType);
    if (card == nullptr) {
        spdlog::info("{}, 02", "calLayerValid");
        return false;
    }
    auto* port = card->getPortSimulator<CInputPortSimulator*>(video.videoIdx);
    if (port == nullptr || !port->getPortValid()) {
        return false;
    }
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    CDeviceSimulatorHelper* hub = hubOf(m_device);
    if (screen == nullptr || hub == nullptr) {
        return false;
    }
    SVibVideoMultiClip clip = emptyClip();
    if (!hub->GetLayerVibVideoClipInfoToFpga(screen->getOutputGroupIdx().getValue(), layerIdx, video, clip)) {
        spdlog::info("{}, 03", "calLayerValid");
        return false;
    }
    return true;
}

// The channel argument is written only when true is returned, so callers must check the result
// before using it.
bool COutputBoardSimulator::getOutputSerdesIdx(uint16_t slot, uint8_t boardType, uint8_t portIdx, uint8_t& channel)
{
    CInputBoardSimulator* card = inputCard(slot, boardType);
    auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(portIdx) : nullptr;
    if (port == nullptr) {
        spdlog::info("cant getSerdesIdx slot{} board{} videoIdx{} {} ", slot, boardType, portIdx, "getOutputSerdesIdx");
        return false;
    }
    const bool disabled = port->getProtEnable() == 0;
    const bool invalid = !port->getPortValid();
    if (disabled || invalid) {
        spdlog::info("cant getSerdesIdx slot{} board{} videoIdx{} {} {} {}", slot, boardType, portIdx,
                     "getOutputSerdesIdx", disabled, invalid);
        return false;
    }
    // The match uses slot, type and index as the card and the port report them, not the arguments
    // of the call.
    const uint16_t ownSlot = card->GetSlot();
    const auto ownType = static_cast<uint8_t>(card->GetBoardType());
    const uint8_t ownIdx = port->GetPortIdxToBoard();
    // Loops over a copy of the map, so m_cardLock is not held while matching. The first matching
    // channel wins.
    for (const auto& [ch, input] : getlastInputPorts()) {
        if (input.isValid() && input.slot == ownSlot && input.boardType == ownType && input.portIdx == ownIdx) {
            channel = ch;
            spdlog::info("cant getSerdesIdx slot{} board{} videoIdx{}, serdesIdx:{}, func:{} ", slot, boardType,
                         portIdx, channel, "getOutputSerdesIdx");
            return true;
        }
    }
    return false;
}

// Returns the untouched record when the screen, the device helper or the channel is missing, or
// when the layer has no area. The last check also protects calScalerParamDetails, which divides by
// the layer's width and height.
tagSA2FSetScaler COutputBoardSimulator::calScalerParam(const SOGLayerInfoData& layer, uint8_t layerIdx)
{
    tagSA2FSetScaler data;
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    CDeviceSimulatorHelper* hub = hubOf(m_device);
    if (screen == nullptr || hub == nullptr) {
        return data;
    }
    const tagSOGLayerVideo& video = layer.OGLayerVideo;
    uint8_t channel = 0;
    if (!getOutputSerdesIdx(video.boardSlot, video.boardType, video.videoIdx, channel)) {
        spdlog::warn("COutputBoardSimulator calScalerParam failed");
        return data;
    }
    // A layer with nothing to show on the card has no defined crop: it gets the all-zero record.
    if (layer.width == 0 || layer.height == 0) {
        return data;
    }
    data.u16(tagSA2FSetScaler::kSlot, GetSlotToFPGA());
    data.u8(tagSA2FSetScaler::kBoardType, static_cast<uint8_t>(m_boardType));
    data.u8(tagSA2FSetScaler::kChannel, channel);

    SVibVideoMultiClip clip = emptyClip();
    hub->GetLayerVibVideoClipInfoToFpga(screen->getOutputGroupIdx().getValue(), layerIdx, video, clip);
    const SCanvasRect input{clip.x, clip.y, clip.width, clip.height};
    calScalerParamDetails(data, input, rectOf(layer));

    // Bit 0 tells whether the source is connected and is rebuilt from zero here. Bit 1 is set
    // below for inputs that are not on an IPx2 card, together with the width and height of their
    // signal.
    uint8_t signal = data.u8(tagSA2FSetScaler::kSignal) & static_cast<uint8_t>(~kBit0);
    if (hub->GetVibVideoSourceConnect(video.boardSlot, static_cast<ESubBoardID>(video.boardType), video.videoIdx)) {
        signal |= kBit0;
    }
    CInputBoardSimulator* card = inputCard(video.boardSlot, video.boardType);
    auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(video.videoIdx) : nullptr;
    if (port != nullptr) {
        if (dynamic_cast<CInputBoardIPx2Simulator*>(card) != nullptr) {
            signal &= static_cast<uint8_t>(~kBit1);
            tagSIpBoardEachIPCInfo camera;
            // An IPx2 port can carry several cameras, so the decode flag of the layer's own camera
            // decides bit 0. If that camera is not found, the answer for the port stands.
            if (hub->getIpcBoardData().GetIpBoardIPCInfoById(tagSBoardKey{video.boardSlot, video.boardType},
                                                             video.ipcId, camera)) {
                const bool connected = (camera.decodeFlag & kBit0) != 0;
                signal = static_cast<uint8_t>((signal & ~kBit0) | (connected ? kBit0 : 0));
            }
        } else {
            signal |= kBit1;
            const tagSVibEachSignalInfo info =
                port->getVideoSource() != nullptr ? port->getVideoSource()->GetSignalInfo() : tagSVibEachSignalInfo{};
            data.u16(tagSA2FSetScaler::kSignalWidth, info.width);
            data.u16(tagSA2FSetScaler::kSignalHeight, info.height);
        }
    }
    data.u8(tagSA2FSetScaler::kSignal, signal);
    return data;
}

// Here s is the clip in the source picture and l the layer on the canvas. The visible part v of
// the layer is cut out first, then mapped back to source pixels, widened for the filter when
// scaling, and written as crop, output position and phases. Neither side of l may be zero.
void COutputBoardSimulator::calScalerParamDetails(tagSA2FSetScaler& data, const SCanvasRect& s, const SCanvasRect& l)
{
    const auto [leftEye, rightEye] = getEyeCanvasSizes();
    // A layer that reaches into both eyes is cut against the left one; the right eye is used when
    // the layer misses the left.
    const SCanvasRect k = misses(leftEye, l) ? rightEye : leftEye;
    // The part of the layer that the card shows.
    SCanvasRect v;
    const int32_t vx = std::max(k.x, l.x);
    // For a card covering x 1920 to 3840 and a layer at x 960 with width 1920, the visible part
    // starts at 1920 and ends at min(2880, 3840) = 2880, so it is 960 wide.
    const uint32_t right = std::min(static_cast<uint32_t>(l.x) + l.width, static_cast<uint32_t>(k.x) + k.width);
    if (right > static_cast<uint32_t>(vx)) {
        const int32_t vy = std::max(k.y, l.y);
        const uint32_t bottom = std::min(static_cast<uint32_t>(l.y) + l.height, static_cast<uint32_t>(k.y) + k.height);
        if (bottom > static_cast<uint32_t>(vy)) {
            v = SCanvasRect{vx, vy, right - static_cast<uint32_t>(vx), bottom - static_cast<uint32_t>(vy)};
        }
    }
    const auto toSource = [](int64_t offset, uint32_t sourceSize, uint32_t layerSize) {
        return static_cast<int64_t>(static_cast<float>(offset) * static_cast<float>(sourceSize) /
                                    static_cast<float>(layerSize));
    };
    // These are inclusive positions, hence the minus 1 on the far edges. With the layer of 1920 at
    // x 960, its visible part at 1920 and a source 3840 wide, left is 960 * 3840 / 1920 = 1920 and
    // the right position is 1919 * 3840 / 1920 = 3838.
    int64_t left = toSource(int64_t(v.x) - l.x, s.width, l.width);
    int64_t rightPos = toSource(int64_t(v.x) + v.width - l.x - 1, s.width, l.width);
    int64_t top = toSource(int64_t(v.y) - l.y, s.height, l.height);
    int64_t bottomPos = toSource(int64_t(v.y) + v.height - l.y - 1, s.height, l.height);

    // A difference in one direction is enough to widen the crop in both. At equal sizes the crop
    // stays pixel for pixel and no margins are added.
    const bool scaling = s.width != l.width || s.height != l.height;
    uint16_t margin = 0;
    bool topMoved = false;
    if (scaling) {
        // The filter needs a few source pixels left and above the crop to continue the picture
        // of the neighbouring card, and two beyond its right and bottom edges.
        if (left != 0) {
            data.u8(tagSA2FSetScaler::kLeftMargin, data.u8(tagSA2FSetScaler::kLeftMargin) | kBit0);
            // The margin cannot reach beyond the clip: a left of 1920 gives margin 8 and a crop
            // start of 1912, a left of 5 gives margin 5 and a start of 0.
            margin = static_cast<uint16_t>(std::min<int64_t>(left, kMaxLeftMargin));
            left -= margin;
        }
        if (top != 0) {
            data.u8(tagSA2FSetScaler::kTopMoved, data.u8(tagSA2FSetScaler::kTopMoved) | kBit0);
            top -= 1;
            topMoved = true;
        }
        const int64_t lastRow = s.height >= 2 ? int64_t(s.height) - 1 : 0;
        const int64_t lastColumn = s.width >= 2 ? int64_t(s.width) - 1 : 0;
        // The extra rows stop at the last row of the clip: with 1080 rows, 1078 can only grow by
        // one, to 1079.
        if (bottomPos < lastRow) {
            bottomPos += std::min<int64_t>(2, lastRow - bottomPos);
        }
        if (rightPos < lastColumn) {
            rightPos += std::min<int64_t>(2, lastColumn - rightPos);
        }
    }
    const auto left16 = static_cast<uint16_t>(left);
    const auto right16 = static_cast<uint16_t>(rightPos);
    const auto top16 = static_cast<uint16_t>(top);
    const auto bottom16 = static_cast<uint16_t>(bottomPos);
    const auto cropX = static_cast<uint16_t>(s.x + left16);
    const auto cropY = static_cast<uint16_t>(s.y + top16);
    // Both ends belong to the crop, so one is added: from 1912 to 3839 makes 1928 columns.
    const auto cropW = static_cast<uint16_t>(right16 - left16 + 1);
    const auto cropH = static_cast<uint16_t>(bottom16 - top16 + 1);
    // The output place comes from the visible part and not from the widened crop, so the margins
    // add source pixels for the filter without moving the picture.
    const SCanvasRect out = getLayerSizeBaseOn3DBackGround(v);
    spdlog::info("inputArea.x={}, inputArea.y={}, inputArea.w={}, inputArea.h={}", cropX, cropY, cropW, cropH);
    spdlog::info("outputArea.x={}, outputArea.y={}, outputArea.w={}, outputArea.h={}", out.x, out.y, out.width,
                 out.height);

    // Compares the final crop, margins included, with the output size. A crop of 1928 columns for
    // 960 output columns therefore sets the scaling bit.
    const bool same = cropW == out.width && cropH == out.height;
    data.u8(tagSA2FSetScaler::kScaling,
            static_cast<uint8_t>((data.u8(tagSA2FSetScaler::kScaling) & ~kBit0) | (same ? 0 : kBit0)));
    data.u16(tagSA2FSetScaler::kCropX, cropX);
    data.u16(tagSA2FSetScaler::kCropWidth, cropW);
    data.u16(tagSA2FSetScaler::kCropY, cropY);
    data.u16(tagSA2FSetScaler::kCropHeight, cropH);
    data.u16(tagSA2FSetScaler::kOutX, static_cast<uint16_t>(out.x));
    data.u16(tagSA2FSetScaler::kOutWidth, static_cast<uint16_t>(out.width));
    data.u16(tagSA2FSetScaler::kOutY, static_cast<uint16_t>(out.y));
    data.u16(tagSA2FSetScaler::kOutHeight, static_cast<uint16_t>(out.height));
    data.u8(28, data.u8(28) & 0xF0);
    data.u8(29, data.u8(29) & 0xF0);
    data.u16(tagSA2FSetScaler::kSourceWidth, static_cast<uint16_t>(s.width));
    data.u8(tagSA2FSetScaler::kLeftGap, same ? 0 : checkLayerLeftGap(l, margin));
    data.u16(tagSA2FSetScaler::kLayerWidth, static_cast<uint16_t>(l.width));
    data.u16(tagSA2FSetScaler::kSourceHeight, static_cast<uint16_t>(s.height));
    data.u16(tagSA2FSetScaler::kLayerHeight, static_cast<uint16_t>(l.height));
    if (scaling) {
        // The phase is the exact source position of the first visible column, before the margin is
        // taken off. Offset 100 with source 1920 and layer 2880 gives h = 192000: the remainder is
        // 1920, the position in sixteenths is 3072000 / 2880 = 1066, and its remainder is 1920.
        const uint32_t h = static_cast<uint32_t>(v.x - l.x) * s.width;
        data.u16(tagSA2FSetScaler::kHPhaseRemainder, static_cast<uint16_t>(remainder(h, l.width)));
        data.u16(tagSA2FSetScaler::kHPhaseSixteenths, static_cast<uint16_t>(quotient(16 * h, l.width)));
        data.u16(tagSA2FSetScaler::kHPhaseSixteenthsRemainder, static_cast<uint16_t>(remainder(16 * h, l.width)));
    }
    // The vertical phase is needed only where the crop starts below the first source row;
    // otherwise its fields are left as they were.
    if (topMoved) {
        const uint32_t vv = static_cast<uint32_t>(v.y - l.y) * s.height;
        data.u16(tagSA2FSetScaler::kVPhaseRemainder, static_cast<uint16_t>(remainder(vv, l.height)));
        data.u16(tagSA2FSetScaler::kVPhaseSixteenths, static_cast<uint16_t>(quotient(16 * vv, l.height)));
        data.u16(tagSA2FSetScaler::kVPhaseSixteenthsRemainder, static_cast<uint16_t>(remainder(16 * vv, l.height)));
    }
}

// Tells how many of the 8 margin columns could not be filled because the source began too close:
// margin 5 gives 3, while margins 0 and 8 give 0. It applies only to a layer that begins left of
// this card's canvas.
uint8_t COutputBoardSimulator::checkLayerLeftGap(const SCanvasRect& layer, uint16_t margin) const
{
    int32_t canvasX = 0;
    {
        std::shared_lock lock(m_cardLock);
        canvasX = m_canvas.x;
    }
    if (layer.x < canvasX && margin >= 1 && margin <= 7) {
        return static_cast<uint8_t>(kMaxLeftMargin - margin);
    }
    return 0;
}

// Moves an area from screen coordinates to the card's own output, where the right eye follows
// directly after the left. With eyes 1920 wide and the right one at x 5760, an area at x 5860
// becomes 100 + 1920 = 2020 for position 0. An area that misses both eyes comes back unchanged.
SCanvasRect COutputBoardSimulator::getLayerSizeBaseOn3DBackGround(const SCanvasRect& r) const
{
    const std::shared_ptr<COutputGroup> screen = getOutputGroup();
    if (screen == nullptr) {
        return r;
    }
    const SCanvasRect left = getLeftEyeCanvasSize();
    if (!screen->get3D()->is3DEnable()) {
        return SCanvasRect{r.x - left.x, r.y - left.y, r.width, r.height};
    }
    if (!misses(left, r)) {
        return SCanvasRect{r.x - left.x, r.y - left.y, r.width, r.height};
    }
    const SCanvasRect right = getRightEyeCanvasSize();
    if (!misses(right, r)) {
        SCanvasRect out{r.x - right.x, r.y - right.y, r.width, r.height};
        if (screen->get3D()->get3DRightEyePos() == 0) {
            out.x += static_cast<int32_t>(right.width);
        } else {
            out.y += static_cast<int32_t>(right.height);
        }
        return out;
    }
    return r;
}

// Each record is the scaler block followed by one byte for validity. The order is that of the
// stored layers, and invalid ones are included. The shared lock is held throughout, so all records
// come from the same state of the list.
std::vector<COutputBoardSimulator::LayerParamForFpga> COutputBoardSimulator::getLayerParamsForFpga() const
{
    std::vector<LayerParamForFpga> records;
    std::shared_lock lock(m_cardLock);
    for (const SLayerAndScalerParam& entry : m_layerAndScalerParam) {
        const tagSOGLayerVideo& video = entry.layer.OGLayerVideo;
        spdlog::info(
            "COutputBoardSimulator::getLayerParamsForFpga this slot{} thisBoard{} input slot{} board{} videoIdx{}",
            m_slot, static_cast<int>(m_boardType), video.boardSlot, video.boardType, video.videoIdx);
        LayerParamForFpga record{};
        std::copy(entry.scaler.bytes.begin(), entry.scaler.bytes.end(), record.begin());
        record[kScalerRecordSize] = entry.valid ? 1 : 0;
        records.push_back(record);
    }
    return records;
}

// Takes the shared lock itself, so it must be called after an exclusive lock on the card has been
// released, as updateScalerParam does.
void COutputBoardSimulator::printLayerSaclerInfos(const std::string& title) const
{
    std::shared_lock lock(m_cardLock);
    spdlog::info("{} updateLayerAndScalerParam m_layerAndScalerParam size{}", title, m_layerAndScalerParam.size());
    for (const SLayerAndScalerParam& entry : m_layerAndScalerParam) {
        const tagSOGLayerVideo& video = entry.layer.OGLayerVideo;
        spdlog::info("{} printLayerSaclerInfos s{} idx{} layerId{} scaleslot{} type{}", title, video.boardSlot,
                     video.videoIdx, video.id, entry.scaler.u16(tagSA2FSetScaler::kSlot),
                     entry.scaler.u8(tagSA2FSetScaler::kBoardType));
    }
}
