// The power-on parameter sequence, the batch brackets and the delay entry.
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {
// Power-on runs in two halves: the start darkens the screens, sends the whole parameter set and
// sets the link modes of the output cards, and the end enables the screens inside a batch. Batch
// start and end frames go to the back board, per screen and per chip, and bracket the frames the
// caller splices between them. The _ex builders only return frames; the two power-on calls also
// send. Without a back board the batch builders return an empty list.
constexpr uint8_t kCommandBatchStart = 0x48;
constexpr uint8_t kCommandBatchEnd = 0x49;
constexpr uint16_t kBatchBodyLength = 8;
constexpr uint16_t kBatchOffsetType = tagSA2FCmdDeal::kOffsetCommand + 2;
constexpr ESubBoardID kHdbtOutputCard = static_cast<ESubBoardID>(0xA8);
constexpr auto kPowerOnPause = std::chrono::milliseconds(1000);

std::mutex g_sleepMutex;
std::function<void(std::chrono::milliseconds)> g_sleep;

// Waits one second, through the replacement function if one is set. The function is copied under
// the lock and called after its release, so a long wait does not block setPowerOnSleepForTesting,
// and the replacement may itself call that method without a deadlock.
void powerOnPause()
{
    std::function<void(std::chrono::milliseconds)> sleep;
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        sleep = g_sleep;
    }
    if (sleep) {
        sleep(kPowerOnPause);
    } else {
        std::this_thread::sleep_for(kPowerOnPause);
    }
}

// The kinds sent at power-on: the fixed power-on set plus the OSD.
std::set<EFpgaParam> powerOnParams()
{
    std::set<EFpgaParam> kinds = CArmToFpgaFrame::getPowerOnParamFlag();
    kinds.insert(ogOsd);
    return kinds;
}

CDeviceSimulator* device()
{
    return CDeviceSimulator::getInstance();
}

// The distinct screens of the output cards, in first-seen order: each card's
// screen, or the one it served last.
std::vector<std::shared_ptr<COutputGroup>> screensOf(const std::list<COutputBoardSimulator*>& boards)
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (COutputBoardSimulator* board : boards) {
        std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        if (screen == nullptr) {
            // A card that currently serves no screen still leads to its previous one, so a batch
            // can be opened or closed for a screen its cards have just left.
            screen = board->getLastOutputGroup();
        }
        // Compares pointers, so two cards of one screen give one entry and the screen gets one
        // group of batch frames.
        if (screen != nullptr && std::find(screens.begin(), screens.end(), screen) == screens.end()) {
            screens.push_back(std::move(screen));
        }
    }
    return screens;
}

// One batch frame per back-board chip that takes `command`.
void appendBatchGroup(CArmToFpgaFrame::FrameList& frames, CBackBoardSimulator& backBoard, uint8_t command,
                      EBatchParamType type, bool screenFlag, uint8_t screenIdx, const std::string& text)
{
    // A back board that names no chip for this command adds no frames.
    for (uint8_t chip : backBoard.getChipIdxToFpga(command, 0)) {
        tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
        cmd.setHeader(CArmToFpgaFrame::kBoardInfoSlot, Board_Back, chip, kBatchBodyLength, command, 0, 1, screenFlag,
                      screenIdx);
        // The request goes to the back board itself, whichever chip the frame names.
        cmd.chipIdx = 0;
        cmd.putU8(kBatchOffsetType, static_cast<uint8_t>(type & 0xFF));
        frames.push_back(CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, text));
    }
}

void logBatchEndBoards(const std::list<COutputBoardSimulator*>& boards)
{
    for (COutputBoardSimulator* board : boards) {
        const std::shared_ptr<COutputGroup> screen = board->getOutputGroup();
        spdlog::info("{}, slot:{:02x}, OutputGroupIdx:{}", "setBatchEnd_ex", board->GetSlot(),
                     screen != nullptr ? screen->getOutputGroupIdx().getValue() : 0);
    }
    spdlog::info("setBatchEnd_ex_vora is");
}

// While a screen fades, batch ends of the other types are held back for it; only the fade's own
// batch end passes.
bool fadeHoldsBatchEnd(EBatchParamType type, const COutputGroup& screen)
{
    return type != BatchParamType_Fade && CFadeProcess::isWorking(screen.getOutputGroupIdx());
}
}  // namespace

// An empty function brings back the real sleep.
void CArmToFpgaFrame::setPowerOnSleepForTesting(std::function<void(std::chrono::milliseconds)> sleep)
{
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleep = std::move(sleep);
}

// The order matters: outputs go dark, a pause follows, then parameters, then link modes, then a
// second pause. The two pauses alone take two seconds on the calling thread. The screens stay
// disabled on return; paramInitEndPowerOn enables them.
void CArmToFpgaFrame::paramInitStartPowerOn(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    // Every screen dark and every port off before the first parameter goes out.
    enableScreenDirectly(outputGroups, false);
    sendNormalComposistSerialFrames(disableNetport_ex(uint8_t{1}));
    powerOnPause();
    // A named set is needed because the dispatcher empties the one it is given; the static getters
    // return a fresh one for the next run.
    std::set<EFpgaParam> params = powerOnParams();
    SetParamToFpga(params, outputGroups, true);
    for (const auto& screen : outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const std::list<SBoard> keys = screen->getOutputPort()->getOutputBoardKeys();
        for (COutputBoardSimulator* board : device()->getSubBoardSimulators<COutputBoardSimulator*>(keys, 1)) {
            // For an HDBaseT output card setFiberOutputMode would also send timing, clock and
            // transmitter frames, so these cards are left out of this loop.
            if (board->GetBoardType() != kHdbtOutputCard) {
                setFiberOutputMode(board->GetSlotToFPGA(), board->GetBoardType());
            }
        }
    }
    powerOnPause();
}

// Joins everything into one list and sends it once, which keeps the enable frames between batch
// start and batch end. The port-disable frames come after the batch has closed. splice moves the
// list nodes, so no frame is copied.
void CArmToFpgaFrame::paramInitEndPowerOn(std::vector<std::shared_ptr<COutputGroup>> outputGroups)
{
    FrameList frames = setBatchStart_ex(outputGroups, BatchParamType_Normal);
    frames.splice(frames.end(), enableScreen_ex(outputGroups));
    frames.splice(frames.end(), setBatchEnd_ex(outputGroups, BatchParamType_Normal));
    frames.splice(frames.end(), setDisableOutputPort_ex());
    sendNormalComposistSerialFrames(frames);
}

// Finds the screens through the cards, so several cards of one screen open its batch once. Unlike
// the batch end, the start does not ask whether a fade is running.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchStart_ex(const std::list<SBoard>& boards, EBatchParamType type)
{
    for (const SBoard& key : boards) {
        spdlog::info("CArmToFpgaFrame::setBatchStart_ex slot{} board{} paramType{}", key.slot,
                     static_cast<int>(key.type), static_cast<uint32_t>(type));
    }
    const std::list<COutputBoardSimulator*> outputBoards =
        device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    FrameList frames;
    if (backBoard == nullptr) {
        return frames;
    }
    const std::vector<std::shared_ptr<COutputGroup>> screens = screensOf(outputBoards);
    // With no screen to name, a single group goes out with the screen flag off and index 0; the
    // loop below then has nothing to do.
    if (screens.empty()) {
        spdlog::info("tarvik test screen arm2fpga_set_batch_start 111 groupIdx{}", 0);
        appendBatchGroup(frames, *backBoard, kCommandBatchStart, type, false, 0, "setBatchStart_ex");
    }
    for (const auto& screen : screens) {
        const uint8_t idx = screen->getOutputGroupIdx().getValue();
        spdlog::info("tarvik test screen arm2fpga_set_batch_start groupIdx{}", idx);
        appendBatchGroup(frames, *backBoard, kCommandBatchStart, type, true, idx, "setBatchStart_ex");
    }
    log("setBatchStart_ex");
    return frames;
}

// Handles each screen's cards separately, so the index in a frame comes from the screen its cards
// report, not directly from the pointer passed in.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchStart_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                                                             EBatchParamType type)
{
    FrameList frames;
    for (const auto& screen : outputGroups) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setBatchStart_ex(screen->getOutputPort()->getOutputBoardKeys(), type));
        }
    }
    log("setBatchStart_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchEnd_ex(const std::list<SBoard>& boards, EBatchParamType type)
{
    const std::list<COutputBoardSimulator*> outputBoards =
        device()->getSubBoardSimulators<COutputBoardSimulator*>(boards, 1);
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    FrameList frames;
    if (backBoard == nullptr) {
        return frames;
    }
    logBatchEndBoards(outputBoards);
    const std::vector<std::shared_ptr<COutputGroup>> screens = screensOf(outputBoards);
    // Tested before the fade filter: when every screen is held back by a fade, the result is an
    // empty list and not a frame without a screen.
    if (screens.empty()) {
        appendBatchGroup(frames, *backBoard, kCommandBatchEnd, type, false, 0, "setBatchEnd_ex");
    }
    for (const auto& screen : screens) {
        if (fadeHoldsBatchEnd(type, *screen)) {
            continue;
        }
        const uint8_t idx = screen->getOutputGroupIdx().getValue();
        spdlog::info("tarvik test screen arm2fpga_set_batch 49 setBatch->header.groupIdx{} {}", idx, 1);
        appendBatchGroup(frames, *backBoard, kCommandBatchEnd, type, true, idx, "setBatchEnd_ex");
    }
    log("setBatchEnd_ex");
    return frames;
}

// Takes the index straight from the given screens without looking at their cards, so there is no
// frame without a screen and an empty vector gives no frames. A screen listed twice gets its
// frames twice. The log covers all output cards, not just those of these screens.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setBatchEnd_ex(std::vector<std::shared_ptr<COutputGroup>> outputGroups,
                                                           EBatchParamType type)
{
    logBatchEndBoards(device()->getSubBoardSimulators<COutputBoardSimulator*>(1));
    CBackBoardSimulator* backBoard = device()->getFirstSubBoardSimulator<CBackBoardSimulator*>(1);
    FrameList frames;
    if (backBoard == nullptr) {
        return frames;
    }
    for (const auto& screen : outputGroups) {
        if (screen == nullptr || fadeHoldsBatchEnd(type, *screen)) {
            continue;
        }
        appendBatchGroup(frames, *backBoard, kCommandBatchEnd, type, true, screen->getOutputGroupIdx().getValue(),
                         "setBatchEnd_ex");
    }
    log("setBatchEnd_ex");
    return frames;
}

// The one frame carries no command, only the delay mark and the interval. It is returned as a list
// so that a caller can splice it between other frames.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setDelayFrame_ex_Ms(CframeIntervalMs ms)
{
    auto delay = std::make_shared<SFrameWrapper>();
    delay->isDelayFrame = 1;
    delay->interval = ms;
    delay->debug = "setDelayFrame_ex_Ms";
    log("setDelayFrame_ex_Ms");
    return {delay};
}
