/*
 * Builds the command frames that set up preview sampling on the input cards and echo sampling on
 * the output cards, and sends them. The _ex builders look up the simulated cards and screens, fill
 * one request per port, card or chip and return a frame list without sending it. The
 * setPreviewSample() and setEchoSample() functions join those lists in a fixed order and pass them
 * on for sending; echo lists are also enclosed in batch start and end frames. State is read from
 * the device simulator at each call, so a missing card or manager usually gives fewer frames, not
 * an error.
 */
#include "module/subBoard/preview/CA2FPreviewFrame.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewEchoConfig.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr uint16_t kPreviewCardSlot = 0x00E0;
constexpr auto kPreviewCardType = static_cast<ESubBoardID>(0xC1);
constexpr uint16_t kBackBoardSlot = 0x00F1;
constexpr auto kBackBoardType = static_cast<ESubBoardID>(0xF1);
// Payload offsets below count from the end of the frame header. In the sample commands that fill
// payload bytes 14-15, that value is the payload length less 16: length 17 goes with 1, 19 with 3
// and 72 with 56. Change the two together.
constexpr std::size_t kPayload = tagSA2FCmdDeal::kHeaderSize;

// Kinds of command 0x95 (payload byte 5).
constexpr uint8_t kKindSampleEnable = 0;
constexpr uint8_t kKindPreviewRatio = 1;
constexpr uint8_t kKindEchoRatio = 2;
constexpr uint8_t kKindSerdes = 3;
constexpr uint8_t kKindBackBoardRouting = 4;
constexpr uint8_t kKindMode = 6;

// Null when the device has no such card; callers must check.
CPreviewBoardSimulator* previewCard()
{
    return CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1);
}

COutputGroupManger* screenManager()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getOgManger() : nullptr;
}

// A zero-filled request for `target` with a payload of `length` bytes beginning with `command`.
tagSA2FCmdDeal request(uint16_t slot, ESubBoardID type, uint8_t chip, uint16_t length, uint8_t command,
                       bool screenFlag = false, uint8_t screenIdx = 0)
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(slot, type, chip, length, command, 0, 1, screenFlag, screenIdx);
    // The frame names its chip; the request's own chip field is for the main and back boards.
    cmd.chipIdx = 0;
    return cmd;
}

// Splicing relinks the nodes at the end of `to`, so frame order is kept and no frame is copied.
void append(CA2FPreviewFrame::FrameList& to, CA2FPreviewFrame::FrameList from)
{
    to.splice(to.end(), from);
}

void add(CA2FPreviewFrame::FrameList& frames, const tagSA2FCmdDeal& cmd, const char* text)
{
    // A null result is left out, so the lists built here hold no null frames.
    if (std::shared_ptr<SFrameWrapper> frame = CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text)) {
        frames.push_back(std::move(frame));
    }
}

// Every port of every available input card, by chip: (card, chip, port).
template <class Visit>
void forEachInputPort(Visit visit)
{
    for (CInputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        // Cards without ports simply produce no visits; the chip is the map key, and several ports
        // can share one.
        for (const auto& [chip, ports] : card->GetPortWithChipIdx()) {
            for (CInputPortSimulator* port : ports) {
                visit(card, chip, port);
            }
        }
    }
}

std::set<COutputBoardSimulator*> outputCardsOf(const std::shared_ptr<COutputGroup>& screen)
{
    COutputGroupOutPort* ports = screen != nullptr ? screen->getOutputPort() : nullptr;
    return ports != nullptr ? ports->getOutputBoards() : std::set<COutputBoardSimulator*>{};
}

// The cards whose inputs reach the preview card as one source.
bool deliversOneSource(ESubBoardID type)
{
    const auto t = static_cast<uint8_t>(type);
    return t == 0x24 || t == 0x39 || t == 0x3A;
}

}  // namespace

// Without a preview card the frame is still built, with the enable byte at 0.
CA2FPreviewFrame::FrameList CA2FPreviewFrame::setEchoParam_ex()
{
    CPreviewBoardSimulator* card = previewCard();
    const uint8_t enable = card != nullptr ? card->getEchoEnable() : 0;
    spdlog::debug("preview board enable {}", enable);
    tagSA2FCmdDeal cmd = request(kPreviewCardSlot, kPreviewCardType, 1, 18, kCommandEcho);
    cmd.putU8(kPayload + 9, enable);
    FrameList frames;
    add(frames, cmd, "setEchoParam_ex");
    return frames;
}

void CA2FPreviewFrame::setEchoParam()
{
    CArmToFpgaFrame::sendNormalComposistSerialFrames(setEchoParam_ex());
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::enablePreviewSample_ex()
{
    // The mere presence of a preview card decides the flag. Without one the frames still go out
    // carrying 0, which switches sampling off on the input ports.
    const uint8_t flag = previewCard() != nullptr ? 1 : 0;
    FrameList frames;
    forEachInputPort([&](CInputBoardSimulator* card, SAllChipIdx chip, CInputPortSimulator* port) {
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), chip.value, 17, kCommandSample);
        cmd.putU8(kPayload + 5, kKindSampleEnable);
        cmd.putU16(kPayload + 9, card->getSlotToPreviewInput());
        cmd.putU8(kPayload + 11, port->GetPortIdxToBoard());
        cmd.putU16(kPayload + 14, 1);
        cmd.putU8(kPayload + 16, flag);
        add(frames, cmd, "enablePreviewSample_ex");
    });
    return frames;
}

namespace {
// The echo sample enable of one screen's output cards.
void echoEnableFrames(CA2FPreviewFrame::FrameList& frames, const std::shared_ptr<COutputGroup>& screen, uint8_t flag,
                      bool oneScreen)
{
    // The screen is dereferenced at once, so callers pass a non-null one. Its id fills payload
    // byte 11, the place the input-side frames use for the port index.
    const uint8_t id = screen->getOutputGroupIdx().getValue();
    for (COutputBoardSimulator* card : outputCardsOf(screen)) {
        // Only the single-screen variant marks the header with the screen id; the variant for the
        // whole layout leaves the flag false and the index 0.
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), 0, 17,
                                     CA2FPreviewFrame::kCommandSample, oneScreen, oneScreen ? id : 0);
        cmd.putU8(kPayload + 5, kKindSampleEnable);
        cmd.putU16(kPayload + 9, card->getSlotToEchoOutput());
        cmd.putU8(kPayload + 11, id);
        cmd.putU16(kPayload + 14, 1);
        cmd.putU8(kPayload + 16, flag);
        add(frames, cmd, "enableEchoSample_ex");
    }
}
}  // namespace

// The screens come from the preview card's echo layout, not from the argument. Since a missing
// card returns early, the frames built here carry flag 1.
CA2FPreviewFrame::FrameList CA2FPreviewFrame::enableEchoSample_ex(const Screens& /*screens*/)
{
    CPreviewBoardSimulator* card = previewCard();
    const uint8_t flag = card != nullptr ? 1 : 0;
    spdlog::debug("preview board sample enable {}", flag);
    FrameList frames;
    COutputGroupManger* manager = screenManager();
    if (card == nullptr || manager == nullptr) {
        return frames;
    }
    for (const tagSEchoScreenLayout& record : card->getEchoLayout()) {
        const std::shared_ptr<COutputGroup> screen = manager->getOutputGroup(SScreenGroupId(record.outputGroupIdx));
        // A layout record may name a group that the manager does not have; it is passed over.
        if (screen != nullptr) {
            echoEnableFrames(frames, screen, flag, false);
        }
    }
    return frames;
}

// Produces frames only if the screen appears in the preview card's echo layout. With `enable`
// false the frames are still built, carrying 0, because switching off needs a command as well.
CA2FPreviewFrame::FrameList CA2FPreviewFrame::enableEchoSample_ex(const std::shared_ptr<COutputGroup>& screen,
                                                                  bool enable)
{
    spdlog::debug("preview board sample enable {}", enable ? 1 : 0);
    FrameList frames;
    CPreviewBoardSimulator* card = previewCard();
    COutputGroupManger* manager = screenManager();
    if (card == nullptr || manager == nullptr || screen == nullptr) {
        return frames;
    }
    for (const tagSEchoScreenLayout& record : card->getEchoLayout()) {
        // Compares shared pointers, so the screen must be the very object the manager holds, not a
        // copy with the same id.
        if (manager->getOutputGroup(SScreenGroupId(record.outputGroupIdx)) == screen) {
            echoEnableFrames(frames, screen, enable ? 1 : 0, true);
        }
    }
    return frames;
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setPreviewSerdesCtrl_ex()
{
    FrameList frames;
    // Needs the RK3588 kind of preview card; with any other kind the input cards get no such
    // command.
    if (CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(1) == nullptr) {
        return frames;
    }
    forEachInputPort([&](CInputBoardSimulator* card, SAllChipIdx chip, CInputPortSimulator* port) {
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), chip.value, 18, kCommandSample);
        cmd.putU8(kPayload + 5, kKindSerdes);
        cmd.putU16(kPayload + 9, card->getSlotToPreviewInput());
        cmd.putU8(kPayload + 11, port->GetPortIdxToBoard());
        cmd.putU16(kPayload + 14, 2);
        // The data part is two bytes long; the second, payload byte 17, keeps the zero from the
        // request.
        cmd.putU8(kPayload + 16, 4);
        add(frames, cmd, "setPreviewSerdesCtrl_ex");
    });
    return frames;
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setEchoSerdesCtrl_ex(const std::shared_ptr<COutputGroup>& screen)
{
    FrameList frames;
    // The default stands unless an RK3588 preview card with an echo configuration supplies its own
    // value.
    int control = CPreviewEchoConfig::defaultEchoSerdesCtrl();
    auto* rk = CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(1);
    if (rk != nullptr && rk->getPreviewEchoConfig() != nullptr) {
        control = rk->getPreviewEchoConfig()->getEchoSerdes_ctrl();
    }
    if (screen == nullptr) {
        return frames;
    }
    const uint8_t id = screen->getOutputGroupIdx().getValue();
    for (COutputBoardSimulator* card : outputCardsOf(screen)) {
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), 0, 18, kCommandSample);
        cmd.putU8(kPayload + 5, kKindSerdes);
        cmd.putU16(kPayload + 9, card->getSlotToEchoOutput());
        cmd.putU8(kPayload + 11, id);
        cmd.putU16(kPayload + 14, 2);
        cmd.putU8(kPayload + 16, static_cast<uint8_t>(control));
        add(frames, cmd, "setEchoSerdesCtrl_ex");
    }
    return frames;
}

// A null entry adds nothing, as the single-screen builder returns an empty list for it.
CA2FPreviewFrame::FrameList CA2FPreviewFrame::setEchoSerdesCtrl_ex(const Screens& screens)
{
    FrameList frames;
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        append(frames, setEchoSerdesCtrl_ex(screen));
    }
    return frames;
}

// Picks a code from 0, 1, 3 and 7, rising with the picture size. Above 144 ports the limits drop,
// so the same signal gets a higher code: 1920 x 1080 is 2073600 pixels, which gives 1 with 100
// ports but 3 with 200. From 257 ports on, or with no pixels, the result is 7. The limits are
// inclusive.
uint8_t CA2FPreviewFrame::previewRatio(uint32_t pixels, uint32_t totalPorts)
{
    if (totalPorts >= 257 || pixels == 0) {
        return 7;
    }
    const bool many = totalPorts > 144;
    const uint32_t quarter = many ? 259200 : 518400;
    const uint32_t half = many ? 1036800 : 2073600;
    const uint32_t full = many ? 2048u * 2160u : 8847360;
    if (pixels <= quarter) {
        return 0;
    }
    if (pixels <= half) {
        return 1;
    }
    return pixels <= full ? 3 : 7;
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setPreviewSample_ex()
{
    FrameList frames;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    auto* back = device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    if (back == nullptr) {
        return frames;
    }
    // The total must be complete before the first ratio is chosen, since previewRatio() depends on
    // the port count of the whole device. Ports skipped further down are counted too.
    uint32_t total = 0;
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        uint32_t count = 0;
        for (const auto& [chip, ports] : card->GetPortWithChipIdx()) {
            count += static_cast<uint32_t>(ports.size());
        }
        total += count;
        spdlog::info("qmd_maxPort is {} portCount is {}", count, total);
    }
    forEachInputPort([&](CInputBoardSimulator* card, SAllChipIdx chip, CInputPortSimulator* port) {
        // For these card types port 0 stands for the whole card, so its other ports get no frame.
        if (deliversOneSource(card->GetBoardType()) && port->GetPortIdxToBoard() != 0) {
            return;
        }
        // A port without a video source falls back to a default signal; a width or height of 0
        // makes previewRatio() answer 7.
        const tagSVibEachSignalInfo signal =
            port->getVideoSource() != nullptr ? port->getVideoSource()->GetSignalInfo() : tagSVibEachSignalInfo{};
        const uint32_t pixels = uint32_t{signal.width} * uint32_t{signal.height};
        const uint8_t ratio = previewRatio(pixels, total);
        spdlog::info("qmd_preview normal_ratio:{} ", ratio);
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), chip.value, 19, kCommandSample);
        cmd.putU8(kPayload + 5, kKindPreviewRatio);
        cmd.putU16(kPayload + 9, card->getSlotToPreviewInput());
        cmd.putU8(kPayload + 11, port->GetPortIdxToBoard());
        cmd.putU16(kPayload + 14, 3);
        cmd.putU8(kPayload + 16, ratio);
        cmd.putU8(kPayload + 17, ratio);
        cmd.putU8(kPayload + 18, 3);
        add(frames, cmd, "setPreviewSample_ex");
    });
    // After the input cards, the back board gets one routing frame per chip it reports for this
    // command. Payload bytes not set here stay 0.
    for (uint8_t chip : back->getChipIdxToFpga(kCommandSample, 0)) {
        tagSA2FCmdDeal cmd = request(kBackBoardSlot, kBackBoardType, chip, 72, kCommandSample);
        cmd.putU8(kPayload + 5, kKindBackBoardRouting);
        cmd.putU16(kPayload + 9, kBackBoardSlot);
        cmd.putU16(kPayload + 14, 56);
        cmd.putU16(kPayload + 26, 0xFFFF);
        cmd.putU8(kPayload + 28, 0xD4);
        cmd.putU8(kPayload + 29, 0x24);
        cmd.putU8(kPayload + 30, 0x7F);
        add(frames, cmd, "setPreviewSample_ex");
    }
    return frames;
}

// Enable frames come first, then serdes, then ratios. The three lists are joined and sent in one
// call, which keeps that order within the list.
void CA2FPreviewFrame::setPreviewSample()
{
    FrameList frames = enablePreviewSample_ex();
    append(frames, setPreviewSerdesCtrl_ex());
    append(frames, setPreviewSample_ex());
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
}

// Unlisted values, including the 0 used when there is no preview card, take the default: the
// largest picture at the lowest rate.
CA2FPreviewFrame::SEchoLimits CA2FPreviewFrame::echoLimits(uint8_t frameRate)
{
    switch (frameRate) {
        case 1: return {3840, 1080, 30};
        case 2: return {1920, 1080, 60};
        default: return {3840, 2160, 15};
    }
}

// Turns a target rate into the number of frames to drop after each one kept, on a base of 60: 60
// gives 0, 30 gives 1, 15 gives 3. A remainder above 0.1 rounds up, so 25 (2.4) becomes 3 and
// gives 2. `fps` must not be 0; echoLimits() supplies 15, 30 or 60.
uint8_t CA2FPreviewFrame::frameSkip(int fps)
{
    // The small addition keeps a quotient that lands just under a whole number from being
    // truncated to the one below.
    const float q = 60.0F / static_cast<float>(fps) + 0.0001F;
    int k = static_cast<int>(q);
    if (q - static_cast<float>(k) > 0.1F) {
        ++k;
    }
    // Keeps the result at 0 for rates far above 60, where k would be 0 and the subtraction would
    // wrap in the cast.
    return static_cast<uint8_t>(std::max(k, 1) - 1);
}

// Finds the smallest divisor from 1 to 8 that brings the area within the limit; the sides are not
// checked separately. Divisors 1 and 2 give codes 0 and 1, 3 and 4 give 3, 5 to 8 give 7. For 7680
// x 2160 against 3840 x 1080, divisor 2 yields exactly 4147200, so the code is 1. Empty when even
// 8 is not enough.
std::optional<uint8_t> CA2FPreviewFrame::echoRatio(uint32_t width, uint32_t height, int maxWidth, int maxHeight)
{
    // Negative maxima count as 0, and 64-bit arithmetic keeps the product from overflowing.
    const uint64_t limit = static_cast<uint64_t>(std::max(maxWidth, 0)) * static_cast<uint64_t>(std::max(maxHeight, 0));
    for (uint32_t d = 1; d <= 8; ++d) {
        if (uint64_t{width / d} * uint64_t{height / d} <= limit) {
            if (d == 1) {
                return 0;
            }
            if (d == 2) {
                return 1;
            }
            return d <= 4 ? 3 : 7;
        }
    }
    return std::nullopt;
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setEchoSample_ex(const std::shared_ptr<COutputGroup>& screen)
{
    spdlog::info("{}", "setEchoSample_ex");
    FrameList frames;
    CPreviewBoardSimulator* card = previewCard();
    const uint8_t frameRate = card != nullptr ? card->getGlobalScreenGroupLayerFrameRate() : 0;
    SEchoLimits limits = echoLimits(frameRate);
    if (card != nullptr && card->getPreviewEchoConfig() != nullptr) {
        // The configuration replaces the size limits only; the rate from echoLimits() still
        // decides the frame skip.
        limits.width = card->getPreviewEchoConfig()->getEchoMaxWidth(frameRate);
        limits.height = card->getPreviewEchoConfig()->getEchoMaxHeight(frameRate);
    }
    const uint8_t skip = frameSkip(limits.fps);
    // Empty for a null screen, which is why the loops below can dereference `screen` without a
    // check of their own.
    const std::set<COutputBoardSimulator*> cards = outputCardsOf(screen);
    std::set<uint8_t> ratios;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const uint64_t canvas = screen->GetOGCanvasSizeToFpga();
        // Width sits in the low 32 bits and height in the high 32.
        const auto width = static_cast<uint32_t>(canvas);
        const auto height = static_cast<uint32_t>(canvas >> 32);
        spdlog::info("qmd_preview canvasArea width is {}, height is {}", width, height);
        if (const std::optional<uint8_t> ratio = echoRatio(width, height, limits.width, limits.height)) {
            ratios.insert(*ratio);
        }
    }
    if (ratios.empty()) {
        // Reached when there are no cards or the canvas does not fit even at divisor 8; the
        // highest code is the fallback.
        ratios.insert(7);
    }
    // The set is sorted, so its last element is the highest code found, and the cards of the
    // screen share it.
    const uint8_t ratio = *ratios.rbegin();
    for (COutputBoardSimulator* output : cards) {
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        tagSA2FCmdDeal cmd = request(output->GetSlotToFPGA(), output->GetBoardType(), 0, 19, kCommandSample, true, id);
        cmd.putU8(kPayload + 5, kKindEchoRatio);
        cmd.putU16(kPayload + 9, output->getSlotToEchoOutput());
        cmd.putU8(kPayload + 11, id);
        cmd.putU16(kPayload + 14, 3);
        cmd.putU8(kPayload + 16, ratio);
        cmd.putU8(kPayload + 17, ratio);
        cmd.putU8(kPayload + 18, skip);
        add(frames, cmd, "setEchoSample_ex");
    }
    return frames;
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setEchoSample_ex(const Screens& screens)
{
    FrameList frames;
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        append(frames, setEchoSample_ex(screen));
    }
    return frames;
}

// The batch frames must enclose the rest: start, then ratios, serdes and enable, then end. Ratios
// and serdes follow the given screens, whereas the enable frames follow the preview card's layout.
void CA2FPreviewFrame::setEchoSample(const Screens& screens)
{
    spdlog::info("tarvik CA2FPreviewFrame::setEchoSample(const std::vector<std::shared_ptr<COutputGroup>>)");
    FrameList frames = CArmToFpgaFrame::setBatchStart_ex(screens, BatchParamType_Normal);
    append(frames, setEchoSample_ex(screens));
    append(frames, setEchoSerdesCtrl_ex(screens));
    append(frames, enableEchoSample_ex(screens));
    append(frames, CArmToFpgaFrame::setBatchEnd_ex(screens, BatchParamType_Normal));
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
}

void CA2FPreviewFrame::setEchoSample()
{
    spdlog::info("tarvik CA2FPreviewFrame::setEchoSample");
    COutputGroupManger* manager = screenManager();
    setEchoSample(manager != nullptr ? manager->getVectorOutputGroup() : Screens{});
}

// Same sequence for a single screen, in a batch of its own. `enable` affects only the last step;
// ratio and serdes frames are built even when switching off.
void CA2FPreviewFrame::setEchoSample(const std::shared_ptr<COutputGroup>& screen, bool enable)
{
    if (screen == nullptr) {
        return;
    }
    spdlog::info("tarvik CA2FPreviewFrame::setEchoSample std::shared_ptr<COutputGroup> {},enable {}",
                 screen->getOutputGroupIdx().getValue(), enable);
    const Screens one{screen};
    FrameList frames = CArmToFpgaFrame::setBatchStart_ex(one, BatchParamType_Normal);
    append(frames, setEchoSample_ex(screen));
    append(frames, setEchoSerdesCtrl_ex(screen));
    append(frames, enableEchoSample_ex(screen, enable));
    append(frames, CArmToFpgaFrame::setBatchEnd_ex(one, BatchParamType_Normal));
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
}

void CA2FPreviewFrame::setEchoSample(const Screens& screens, bool enable)
{
    // Sends a separate batch for each screen rather than one batch around them all.
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        setEchoSample(screen, enable);
    }
}

CA2FPreviewFrame::FrameList CA2FPreviewFrame::setPreviewEchoMode()
{
    CPreviewBoardSimulator* card = previewCard();
    // Without a preview card, mode 2 is sent.
    const uint8_t mode = card != nullptr ? card->getGlobalScreenGroupLayerFrameRate() : 2;
    tagSA2FCmdDeal cmd = request(kPreviewCardSlot, kPreviewCardType, 0, 82, kCommandSample);
    cmd.putU8(kPayload + 5, kKindMode);
    cmd.putU16(kPayload + 9, kPreviewCardSlot);
    cmd.putU8(kPayload + 17, mode);
    // Payload byte 16 is not written above, so the first value logged is the zero from the
    // request.
    spdlog::info("qmd setModeObj {},modeSelect {}", cmd.frame[kPayload + 16], cmd.frame[kPayload + 17]);
    FrameList frames;
    add(frames, cmd, "setPreviewEchoMode");
    // Unlike the _ex builders, this one sends its list before returning it, so a caller that sends
    // the result would issue the command twice.
    CArmToFpgaFrame::sendNormalComposistSerialFrames(frames);
    return frames;
}
