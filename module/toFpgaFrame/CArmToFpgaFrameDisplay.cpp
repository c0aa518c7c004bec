// The display-related sequence of a parameter change, the fade settings and
// fade cuts of the screens, and the host's raw debug frames.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>

namespace {
constexpr uint8_t kCommandFade = 0x86;
constexpr uint8_t kCommandFadeCut = 0x66;
constexpr uint8_t kSubCommandFadeCut = 0x09;
constexpr uint16_t kFadeBodyLength = 43;
// Body offsets in this file count from the command byte.
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
// The frame holds the fade time in tenths of a second in one byte.
constexpr unsigned kFadeTimeUnitMs = 100;
// The longest fade the frame can carry is 255 * 100 ms = 25.5 s.
constexpr unsigned kMaxFadeTimeUnits = 255;
constexpr uint32_t kDebugIntervalUs = 1000;
constexpr int kOsdLogMark = 10053;
constexpr ESubBoardID kHdbtOutputCard = static_cast<ESubBoardID>(0xA8);
constexpr ESubBoardID kHdbtInputCard = static_cast<ESubBoardID>(0x36);

using Params = std::set<EFpgaParam>;

// Tests the kinds in the order given and stops at the first one present; an empty list gives
// false.
bool hasAny(const Params& params, std::initializer_list<EFpgaParam> kinds)
{
    return std::any_of(kinds.begin(), kinds.end(), [&](EFpgaParam p) { return params.count(p) != 0; });
}

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// A fade-setting frame of `screen` to one board and chip.
std::shared_ptr<SFrameWrapper> fadeFrame(uint16_t slot, ESubBoardID type, uint8_t chip, COutputGroup& screen)
{
    // The screen is taken by reference, so the callers test their pointer for null before they
    // come here.
    COutputGroupFade& fade = *screen.getFade();
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, type, chip, kFadeBodyLength, kCommandFade, 0, 1, true, screen.getOutputGroupIdx().getValue());
    // The request goes to the board itself, whichever chip the frame names.
    cmd.chipIdx = 0;
    const uint8_t enable = fade.GetFadeinFadeoutEnable();
    // The one enable setting is written to two neighbouring bytes, which must stay equal.
    cmd.putU8(kBody + 6, enable);
    cmd.putU8(kBody + 7, enable);
    // Clamped, not wrapped: a 30 s fade must not become 4.4 s.
    const unsigned units = std::min<unsigned>(fade.GetFadeinFadeoutTime() / kFadeTimeUnitMs, kMaxFadeTimeUnits);
    // The division drops what is left below a tenth of a second: 250 ms becomes 2 units. A 30 s
    // fade is 300 units and is sent as 255.
    cmd.putU8(kBody + 10, static_cast<uint8_t>(units));
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, "setFadeinFadeout");
}
}  // namespace

// Collects the frames of the kinds present in a fixed order and then wraps the whole run in one
// normal batch. One kind can trigger several blocks, and og3DEnable reaches five of them. The
// order of the blocks is the order in which the cards receive the frames, so moving a block
// changes what they see first.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::sendDisplayRelateFrames_ex(const std::set<EFpgaParam>& params,
                                                                       const std::list<SBoard>& boards, bool bPowon)
{
    FrameList inner;
    // The builder's list is an argument, so its frames are already built when the step is traced.
    // A step is traced even if it built nothing.
    const auto add = [&](const char* step, FrameList built) {
        traceSequence(step);
        inner.splice(inner.end(), built);
    };
    const auto has = [&](EFpgaParam kind) { return params.count(kind) != 0; };

    if (has(ogOutputBitWidth)) {
        add("setOGOutputBitWidth_ex", setOGOutputBitWidth_ex(boards));
    }
    if (has(ogTestMode)) {
        // The test mode and its RGB values are sent as a pair, mode first.
        add("setTestMode_ex", setTestMode_ex(boards));
        add("setTestModeRgb_ex", setTestModeRgb_ex(boards));
    }
    if (has(ogTrimming)) {
        add("setTrimming_ex", setTrimming_ex(boards));
    }
    if (has(ogCameraCorrect)) {
        add("setCameraCorrect_ex", setCameraCorrect_ex(boards));
    }
    if (has(ogEnable)) {
        spdlog::info("{} ", "sendDisplayRelateFrames_ex");
        add("enableScreen_ex", enableScreen_ex(boards));
    }
    if (has(ogFreeze)) {
        add("setFreezeScreen_ex", setFreezeScreen_ex(boards, false));
    }
    // Any one of the three kinds sends the complete group, so an EDID change that added just
    // outputVideoTiming also brings the PLL frames.
    if (hasAny(params, {ogVideoOutputArea, outputVideoTiming, pllConfig})) {
        spdlog::info("qmd_lcd setIT6615IOParam_ex setOutputVideoTiming_ex setPLLConfig_ex");
        add("setIT6615IOParam_ex", setIT6615IOParam_ex(boards));
        add("setOutputVideoTiming_ex", setOutputVideoTiming_ex(boards));
        add("setPLLConfig_ex", setPLLConfigGroup_ex(boards, bPowon));
        for (const SBoard& key : boards) {
            // The fibre output mode goes out at power-on only, and just to the two HDBaseT card
            // types; the HDBaseT frames below are requested for every key.
            if (bPowon && (key.type == kHdbtOutputCard || key.type == kHdbtInputCard)) {
                add("setFiberOutputMode_ex", setFiberOutputMode_ex(key.slot, key.type));
            }
            add("sendHdbtRelateFrames_ex", sendHdbtRelateFrames_ex(key.slot, key.type));
        }
    }
    if (hasAny(params,
               {ogFreqMult, ogNetPortArea, ogOutputArea, ogCanvas, ogFreqMultFrame, og3DEnable, og3DRightEyePos})) {
        add("setOutputPortArea_ex", setOutputPortArea_ex(boards));
    }
    if (hasAny(params, {ogVideoOutputArea, ogOutputArea})) {
        // The video areas have their own start and end frames inside the batch that is put around
        // the whole sequence at the end.
        add("setBatchStart_ex", setBatchStart_ex(boards, BatchParamType_Normal));
        add("setOutputVideoArea_ex", setOutputVideoArea_ex(boards));
        add("setBatchEnd_ex", setBatchEnd_ex(boards, BatchParamType_Normal));
    }
    if (hasAny(params, {ogFreqMult, ogCanvas, ogFreqMultFrame, og3DEnable, og3DRightEyePos})) {
        // Here 0xFF stands for all frequency areas, as in the dispatcher's constant.
        add("setFreqMultArea_ex", setFreqMultArea_ex(boards, 0xFF));
    }
    if (has(og3DEnable)) {
        add("enable3D_ex", enable3D_ex(boards));
    }
    if (hasAny(params, {og3DEnable, og3DParam})) {
        add("set3DParam_ex", set3DParam_ex(boards));
    }
    if (hasAny(params, {ogFreqMult, ogFreqMultParam, og3DEnable})) {
        add("setFreqMultParam_ex", setFreqMultParam_ex(boards));
    }
    if (has(ogBoardBitWidth)) {
        // The same builder as for ogOutputBitWidth: with both kinds set, the width frames appear
        // twice, at the start and here.
        add("setOGOutputBitWidth_ex", setOGOutputBitWidth_ex(boards));
    }
    // A preset-scene load sends its OSDs itself.
    if (has(ogOsd) && !isPresetSceneLoadWorking()) {
        spdlog::info("{}, {}, murvo, setOsdParam_ex", "sendDisplayRelateFrames_ex", kOsdLogMark);
        // The OSD frames use the OSD batch type, and the end frame must name the same type as the
        // start frame.
        add("setBatchStart_ex", setBatchStart_ex(boards, BatchParamType_Osd));
        add("setOsdParam_ex", setOsdParam_ex(boards));
        add("setBatchEnd_ex", setBatchEnd_ex(boards, BatchParamType_Osd));
    }
    if (has(ogBackgroundImage)) {
        add("backgroundImageParam_ex", backgroundImageParam_ex(boards, 0));
    }

    FrameList frames;
    // The start and end frames are added only around real content, so a change that concerns none
    // of these kinds returns an empty list and not an empty batch.
    if (!inner.empty()) {
        frames = setBatchStart_ex(boards, BatchParamType_Normal);
        frames.splice(frames.end(), inner);
        frames.splice(frames.end(), setBatchEnd_ex(boards, BatchParamType_Normal));
    }
    spdlog::debug("{}: frames.size={}", "sendDisplayRelateFrames_ex", frames.size());
    return frames;
}

// For each card that serves a screen, builds one frame to the card and one to every back board
// chip that takes the fade command. Two such cards and three chips give 2 * (1 + 3) = 8 frames.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFadeinFadeout(const std::list<SBoard>& boards)
{
    const std::list<COutputBoardSimulator*> cards = device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    FrameList frames;
    // Without a back board the list is empty, and the output cards get no fade frame either.
    if (backBoard == nullptr) {
        return frames;
    }
    for (COutputBoardSimulator* card : cards) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        // The fade settings belong to the screen, so a card without one has nothing to send.
        if (screen == nullptr) {
            continue;
        }
        frames.push_back(fadeFrame(card->GetSlotToFPGA(), card->GetBoardType(), 0, *screen));
        for (uint8_t chip : backBoard->getChipIdxToFpga(kCommandFade, 0)) {
            // The back board is addressed by its fixed slot and type, and the screen index in the
            // header tells whose fade settings these are.
            frames.push_back(fadeFrame(kBoardInfoSlot, Board_Back, chip, *screen));
        }
    }
    return frames;
}

// Looks the screen up by its id and passes its board keys to the overload above. If the hub, the
// manager or the screen is missing, the list is empty. The frames are returned, not sent.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFadeinFadeout(SScreenGroupId id)
{
    FrameList frames;
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    if (hub != nullptr && hub->getOgManger() != nullptr) {
        if (const std::shared_ptr<COutputGroup> screen = hub->getOgManger()->getOutputGroup(id)) {
            frames = setFadeinFadeout(screen->getOutputPort()->getOutputBoardKeys());
        }
    }
    log("setFadeinFadeout");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setFadeinFadeoutCut_ex(std::vector<std::shared_ptr<COutputGroup>> screens)
{
    FrameList frames;
    // These two serve the log line at the end: they show the last card handled and stay 0 when
    // there was none.
    uint8_t lastType = 0;
    uint8_t lastCut = 0;
    for (const auto& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        const COutputGroupFade& fade = *screen->getFade();
        // The layer flag contributes bit 0 only, while the under-load value is kept whole: 0 and 1
        // give 1.
        const auto cut = static_cast<uint8_t>(fade.GetUnderLoad() | (fade.getIsExistMutexLayer() & 0x01));
        // Every card of the screen's port areas, available or not.
        const std::list<COutputBoardSimulator*> found =
            device()->getSubBoardSimulators<COutputBoardSimulator*>(screen->getOutputPort()->getOutputBoardKeys(), 0);
        // Board keys can lead to the same card more than once; the set leaves one frame per card
        // and screen. Its order follows addresses.
        const std::set<COutputBoardSimulator*> cards(found.begin(), found.end());
        for (COutputBoardSimulator* card : cards) {
            tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
            cmd.setHeader(card->GetSlotToFPGA(), card->GetBoardType(), 0, kFadeBodyLength, kCommandFadeCut,
                          kSubCommandFadeCut);
            cmd.putU8(kBody + 26, cut);
            frames.push_back(sendSFrameWrapper_ex(cmd, "setFadeinFadeoutCut_ex"));
            lastType = static_cast<uint8_t>(card->GetBoardType());
            lastCut = cut;
        }
    }
    spdlog::info("{} boardType= {} isUnderLoad= {}", "setFadeinFadeoutCut_ex", lastType, lastCut);
    log("setFadeinFadeoutCut_ex");
    return frames;
}

void CArmToFpgaFrame::sendFpgaDebugCmd(unsigned char* bytes, unsigned short length)
{
    // Empty input is refused before a request is made, so a null pointer never reaches the copy
    // below.
    if (bytes == nullptr || length == 0) {
        CLog::app_error("sendFpgaDebugCmd: no bytes to send");
        return;
    }
    // More would overrun the frame area of the request.
    if (length > tagSA2FCmdDeal::kMaxFrame) {
        CLog::app_error("sendFpgaDebugCmd: {} bytes refused, a frame holds at most {}", length,
                        tagSA2FCmdDeal::kMaxFrame);
        return;
    }
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // No header is built: slot and board type are 0, and the host's bytes are the frame.
    cmd.slot = 0;
    cmd.boardType = 0;
    cmd.interval = kDebugIntervalUs;
    cmd.frameLength = length;
    // Copies from the very start of the frame, so the bytes must include the header. The length
    // was checked against kMaxFrame above, and that check has to stay ahead of this copy.
    std::memcpy(cmd.frame, bytes, length);
    sendHostDebugFrame(cmd, "sendFpgaDebugCmd");
    log("sendFpgaDebugCmd");
}
