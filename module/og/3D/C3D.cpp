/*
 * Keeps the 3D settings of an output and derives from them the values, layers and source clips
 * meant for the FPGA. Setters only store, and several report whether anything changed; the result
 * stays as it was until the caller runs calculate(). That rebuilds m_toFpga from nothing in a
 * fixed order, since the layer mode decides the right eye's position, and both shape the layers,
 * clips and canvas. The clips are looked up in the simulated input boards of the device.
 */
#include "module/og/3D/C3D.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/input/videoSource/CVideoSourceClip.h"

#include <spdlog/spdlog.h>

#include <tuple>

namespace {
constexpr uint32_t kLayerModeOff = 0;
// One source carries the pictures of both eyes; in the separate mode each eye has a source of its
// own.
constexpr uint32_t kLayerModeOneSource = 1;
constexpr uint32_t kLayerModeSeparate = 2;
// These values serve both as the configured mode and as the calculated position. Any other
// configured mode takes the right eye's clip start from rowStart and lineStart.
constexpr uint8_t kRightEyeRight = 0;
constexpr uint8_t kRightEyeBelow = 1;

// Returns true only when the stored value was replaced.
template <class Field>
bool storeIfDifferent(Field& field, const Field& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// The fields that decide whether two inputs are equal; a field left out here would change
// unnoticed by setRightEyeInput. The tuple holds references, so it must not outlive `e`.
auto comparedPart(const tagSOG3DEachRightEyeInput& e)
{
    return std::tie(e.slot, e.boardType, e.boardIdx, e.videoType, e.videoIdx, e.clipId, e.compared);
}
}  // namespace

C3D::C3D()
{
    // The copy of the vsync to restore starts empty but for its source kind.
    m_param.restoreVsync.vsync = tagSOGVsyncInfo{};
    m_param.restoreVsync.vsync.frameInterval = 0.0F;
    m_param.restoreVsync.vsync.phase = 0;
}

bool C3D::enable3D(uint8_t enable)
{
    return storeIfDifferent(m_param.enable, enable);
}

// Only the phase and the delay time are compared, but a change replaces the whole structure.
bool C3D::setOutputOrder(const tagSOG3DOutputOrder& order)
{
    if (m_param.outputOrder.phase == order.phase && m_param.outputOrder.delayTime == order.delayTime) {
        return false;
    }
    m_param.outputOrder = order;
    return true;
}

bool C3D::setRightEyePos(const tagSOG3DRightEyePos& pos)
{
    const tagSOG3DRightEyePos& s = m_param.rightEyePos;
    if (s.mode == pos.mode && s.rowStart == pos.rowStart && s.lineStart == pos.lineStart) {
        return false;
    }
    m_param.rightEyePos = pos;
    return true;
}

// Inputs belong to layers by index, so the same inputs in another order count as a change. The
// size is compared first, which keeps input.inputs[i] in range.
bool C3D::setRightEyeInput(const tagSOG3DRightEyeInput& input)
{
    const std::vector<tagSOG3DEachRightEyeInput>& stored = m_param.rightEyeInput.inputs;
    bool same = stored.size() == input.inputs.size();
    for (std::size_t i = 0; same && i < stored.size(); ++i) {
        same = comparedPart(stored[i]) == comparedPart(input.inputs[i]);
    }
    if (same) {
        return false;
    }
    m_param.rightEyeInput = input;
    return true;
}

bool C3D::setSourceFormat(EOG3DSourceFormat format)
{
    return storeIfDifferent(m_param.sourceFormat, format);
}

// Ignored unless 3D is on with the external format, so enable3D and setSourceFormat must come
// first. An ignored call keeps the copy stored earlier.
void C3D::setRestoreVsync(const tagSOGVsyncInfo& vsync, bool valid)
{
    if (m_param.enable == 0 || m_param.sourceFormat != OG3DSourceFormat_External) {
        return;
    }
    m_param.restoreVsync.valid = valid;
    m_param.restoreVsync.vsync = vsync;
}

// The size for one eye. calculate() doubles a side only in m_toFpga, so repeated calculations do
// not make the canvas grow.
void C3D::setCanvas(uint32_t width, uint32_t height)
{
    m_canvasWidth = width;
    m_canvasHeight = height;
}

void C3D::setLayerInfos(std::vector<SOGLayerInfoData> layers)
{
    m_layers = std::move(layers);
}

void C3D::setOutputGroupType(EOgScreenType type)
{
    m_screenType = type;
}

// Only the left-right format is composed here; with any other format an enabled 3D switches on
// just the emitter, and no layers or clips are produced.
void C3D::calculate()
{
    spdlog::info("-----------------calculate 3d param-----------------");
    // The steps below append to the layer and clip lists, so without this reset they would pile up
    // from one calculation to the next.
    m_toFpga = tagSOG3DParamToFpga{};
    const bool enable = m_param.enable != 0;
    const bool composed = enable && m_param.sourceFormat == OG3DSourceFormat_LeftRight;
    m_toFpga.enableToFpga = composed ? 1 : 0;
    spdlog::info("{}: enable={}", "calEnableToFpga", m_toFpga.enableToFpga);
    m_toFpga.multiple = composed && m_screenType != OgScreenType_VideoPort ? 1 : 0;
    spdlog::info("{}: multiple={}", "calMultiple", m_toFpga.multiple);
    m_toFpga.emitterEnable = enable ? 1 : 0;
    spdlog::info("{}: enableEmitter={}", "enableEmitter", m_toFpga.emitterEnable);
    m_toFpga.outputOffsetEnable = composed ? 1 : 0;
    spdlog::info("{}: enableOutputOffset={}", "calOutputOffsetEnable", m_toFpga.outputOffsetEnable);
    // Reads enableToFpga, so it has to follow that assignment.
    calLayerMode();
    if (m_toFpga.enableToFpga == 1) {
        // Position, layers and clips all depend on the layer mode found just above.
        calRightEyePos();
        calLayerInfoWithRightEye();
        calLayerClips();
    }
    m_toFpga.canvasWidth = m_canvasWidth;
    m_toFpga.canvasHeight = m_canvasHeight;
    // Makes room for the second eye on the side where it is placed: 1920x1080 becomes 1920x2160
    // with the right eye below, or 3840x1080 with it on the right.
    if (composed) {
        if (m_toFpga.rightEyePos == kRightEyeBelow) {
            m_toFpga.canvasHeight = m_canvasHeight * 2;
        } else {
            m_toFpga.canvasWidth = m_canvasWidth * 2;
        }
    }
    if (m_toFpga.enableToFpga == 1) {
        spdlog::info("{}: 3d canvas width={}, height={}", "calCanvas", m_toFpga.canvasWidth, m_toFpga.canvasHeight);
    }
}

// Decides whether both eyes come from one source. That is so without layers, or with a single
// layer whose right-eye input is absent or names the same source; two or more layers are always
// separate.
void C3D::calLayerMode()
{
    if (m_toFpga.enableToFpga == 0) {
        m_toFpga.layerMode = kLayerModeOff;
        return;
    }
    // The layer count is a byte wherever the layers travel.
    const auto layerCount = static_cast<uint8_t>(m_layers.size());
    const std::vector<tagSOG3DEachRightEyeInput>& inputs = m_param.rightEyeInput.inputs;
    // A mismatch is only reported. calLayerInfoWithRightEye copes with it: a layer without an
    // input keeps its own source for the right eye, and surplus inputs are not used.
    if (inputs.size() != layerCount) {
        spdlog::warn("{} rightEye cnt{} != layerCnt{}", "calLayerMode", inputs.size(), layerCount);
    }
    if (layerCount == 0) {
        m_toFpga.layerMode = kLayerModeOneSource;
    } else if (layerCount == 1) {
        const tagSOGLayerVideo& layer = m_layers.front().OGLayerVideo;
        // Slot, board type, video type, video index and clip must all agree; one difference makes
        // the sources separate.
        const bool sameSource =
            inputs.empty() || (inputs.front().slot == layer.boardSlot && inputs.front().boardType == layer.boardType &&
                               inputs.front().videoType == layer.videoType &&
                               inputs.front().videoIdx == layer.videoIdx && inputs.front().clipId == layer.clipId);
        m_toFpga.layerMode = sameSource ? kLayerModeOneSource : kLayerModeSeparate;
    } else {
        m_toFpga.layerMode = kLayerModeSeparate;
    }
    spdlog::info("{} layerMode = {} ", "calLayerMode", m_toFpga.layerMode);
}

// The configured side counts only for one source and only for the modes right and below. Otherwise
// the shorter side is doubled: 1080x1920 puts the right eye on the right, 1920x1080 and a square
// canvas put it below.
void C3D::calRightEyePos()
{
    const uint8_t mode = m_param.rightEyePos.mode;
    const bool tall = m_canvasHeight > m_canvasWidth;
    if (m_toFpga.layerMode == kLayerModeOneSource && (mode == kRightEyeRight || mode == kRightEyeBelow)) {
        m_toFpga.rightEyePos = mode;
    } else {
        m_toFpga.rightEyePos = tall ? kRightEyeRight : kRightEyeBelow;
    }
    spdlog::info("{} right eye pos = {}", "calRightEyePos", m_toFpga.rightEyePos);
}

// Emits two entries per layer, the left eye followed directly by its right eye, so layer i ends up
// at 2i and 2i + 1.
void C3D::calLayerInfoWithRightEye()
{
    const uint8_t mode = m_param.rightEyePos.mode;
    const bool oneSource = m_toFpga.layerMode == kLayerModeOneSource;
    const std::vector<tagSOG3DEachRightEyeInput>& inputs = m_param.rightEyeInput.inputs;
    m_toFpga.layers.reserve(m_layers.size() * 2);
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        const SOGLayerInfoData& layer = m_layers[i];
        const tagSOGLayerVideo& v = layer.OGLayerVideo;
        spdlog::debug("CalLayerInfoWithRightEye slot = {},boardType = {}, videoType = {},videoIdx = {}\n", v.boardSlot,
                      v.boardType, v.videoType, v.videoIdx);
        m_toFpga.layers.push_back(layer);
        // Starts as a copy, so size and other properties match the left eye; only the source and
        // the position are changed.
        SOGLayerInfoData right = layer;
        if (i < inputs.size()) {
            const tagSOG3DEachRightEyeInput& input = inputs[i];
            right.OGLayerVideo.boardSlot = input.slot;
            right.OGLayerVideo.boardType = input.boardType;
            right.OGLayerVideo.boardIdx = input.boardIdx;
            right.OGLayerVideo.videoType = input.videoType;
            right.OGLayerVideo.videoIdx = input.videoIdx;
            right.OGLayerVideo.clipId = input.clipId;
        }
        // Must reach the same side as calRightEyePos, square canvas included, or the right eye
        // would fall outside the half that calculate() adds to the canvas.
        bool below = false;
        if (oneSource && mode == kRightEyeBelow) {
            below = true;
        } else if (oneSource && mode == kRightEyeRight) {
            below = false;
        } else {
            below = !(m_canvasWidth < m_canvasHeight);
        }
        if (below) {
            // Moves the layer by one whole canvas: with a height of 1080, a layer at y 100 gets
            // its right eye at 1180. restoreY records the shift itself, 1080, not the new
            // position.
            right.y += static_cast<int32_t>(m_canvasHeight);
            right.restoreY = static_cast<int32_t>(m_canvasHeight);
        } else {
            right.x += static_cast<int32_t>(m_canvasWidth);
            right.restoreX = static_cast<int32_t>(m_canvasWidth);
        }
        m_toFpga.layers.push_back(right);
    }
    spdlog::info("CalLayerInfoWithRightEye layerInfoDataVector cnt = {}", m_toFpga.layers.size());
}

// Walks from the board through the port to the video source and its clip object; a gap at any step
// gives false, and `clip` is then not to be used. The reasons are logged only if logMissing is
// set, which the single-source path does.
bool C3D::findClip(const SOGLayerInfoData& layer, bool logMissing, SVibVideoMultiClip& clip) const
{
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
        v.boardSlot, static_cast<ESubBoardID>(v.boardType), 1);
    CInputPortSimulator* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(v.videoIdx) : nullptr;
    CVideoSource* source = port != nullptr ? port->getVideoSource() : nullptr;
    if (source == nullptr || source->getClipObj() == nullptr) {
        if (logMissing) {
            spdlog::info("{} getPortSimulator break", "calSignalLayer3DClip");
        }
        return false;
    }
    if (!source->getClipObj()->GetVideoMultiClipAutoScaleByClipId(v.clipId, clip)) {
        if (logMissing) {
            spdlog::info("{} GetVideoMultiClipAutoScaleByClipId break, OGLayerVideo.clipId={}", "calSignalLayer3DClip",
                         v.clipId);
        }
        return false;
    }
    return true;
}

namespace {
// The values are assigned by position, so their order must follow the field order of the
// structure.
tagSOG3DLayerVibVideoClip clipEntry(const SOGLayerInfoData& layer, const SVibVideoMultiClip& clip)
{
    const tagSOGLayerVideo& v = layer.OGLayerVideo;
    return {v.boardSlot, v.boardType, v.boardIdx, v.videoType, v.videoIdx, clip};
}
}  // namespace

void C3D::calLayerClips()
{
    if (m_toFpga.layerMode == kLayerModeOneSource) {
        calSignalLayer3DClip();
        return;
    }
    // Adds at most one clip per original layer and none for the right-eye copies. A layer whose
    // clip is not found is skipped, so clip indexes need not match layer indexes.
    for (const SOGLayerInfoData& layer : m_layers) {
        SVibVideoMultiClip clip;
        if (!findClip(layer, false, clip)) {
            continue;
        }
        spdlog::info("more layer 3d,Clip x = {},y = {},width = {},height = {}", clip.x, clip.y, clip.width,
                     clip.height);
        m_toFpga.clips.push_back(clipEntry(layer, clip));
    }
}

// Derives the clips of both eyes from the single source of the first layer.
void C3D::calSignalLayer3DClip()
{
    // The one-source mode also covers an output without layers, and front() needs at least one.
    if (m_layers.empty()) {
        return;
    }
    const SOGLayerInfoData& layer = m_layers.front();
    SVibVideoMultiClip clip;
    if (!findClip(layer, true, clip)) {
        return;
    }
    const uint8_t mode = m_param.rightEyePos.mode;
    SVibVideoMultiClip left = clip;
    // An enabled clip is taken as the left eye's area as it is. Without one, 1920x1080 in the
    // right mode gives a left eye of 960x1080 and a right eye of the same size starting 960
    // further right.
    if (clip.enable == 0) {
        // The source carries both eyes side by side or one above the other: each eye is half of it.
        const bool halveHeight = mode == kRightEyeBelow || (mode != kRightEyeRight && m_canvasWidth < m_canvasHeight);
        if (halveHeight) {
            left.height = clip.height / 2;
        } else {
            left.width = clip.width / 2;
        }
    }
    // Copied after the halving, so both eyes have the same size and differ only in their start.
    SVibVideoMultiClip right = left;
    if (mode == kRightEyeBelow) {
        // The right eye adjoins the left one without a gap: an enabled clip at y 100 with height
        // 400 puts it at y 500.
        right.y = left.y + static_cast<int32_t>(left.height);
    } else if (mode == kRightEyeRight) {
        right.x = left.x + static_cast<int32_t>(left.width);
    } else {
        // The configured start replaces the position outright; it is not added to the left eye's
        // start.
        right.x = m_param.rightEyePos.rowStart;
        right.y = m_param.rightEyePos.lineStart;
    }
    spdlog::info("signal layer 3d,leftEye Clip x = {},y = {},width = {},height = {}", left.x, left.y, left.width,
                 left.height);
    spdlog::info("signal layer 3d,rightEye clip x = {},y = {},width = {},height = {}", right.x, right.y, right.width,
                 right.height);
    // Left before right, as in the layer list. Both entries name the same source and differ only
    // in the clip.
    m_toFpga.clips.push_back(clipEntry(layer, left));
    m_toFpga.clips.push_back(clipEntry(layer, right));
}
