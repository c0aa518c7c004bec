/*
 * Handles the host's split-line commands. A localProcess() copies the payload, finds the live
 * screen, applies the change to its COutputGroupSplitLine, then pushes the new state and hands the
 * object over for saving. The order matters: the change has to be stored before the push and the
 * save, which work from the stored state. Commands for an unknown screen change nothing, and most
 * commands also stop when the split-line object reports no change. The frame list returned on the
 * normal path is empty.
 */
#include "module/og/splitLine/CHostToArmFrameSplitline.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/layer/CDetect0044.h"
#include "module/og/layer/CDetect0049.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"
#include "module/og/splitLine/CDetect004d.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame100900> s_register100900("CHostToArmFrame100900");
CObjectFactory::Register1<CHostToArmFrame100a00> s_register100a00("CHostToArmFrame100a00");
CObjectFactory::Register1<CHostToArmFrame100b01> s_register100b01("CHostToArmFrame100b01");
CObjectFactory::Register1<CHostToArmFrame100d01> s_register100d01("CHostToArmFrame100d01");
CObjectFactory::Register1<CHostToArmFrame100d02> s_register100d02("CHostToArmFrame100d02");
CObjectFactory::Register1<CHostToArmFrame100b02> s_register100b02("CHostToArmFrame100b02");
CObjectFactory::Register1<CHostToArmFrame100b03> s_register100b03("CHostToArmFrame100b03");

// A command takes at most this many positions per list.
constexpr std::size_t kMaxSplitPositions = 32;
// Three header bytes and 32 positions of two bytes, 67 in all.
constexpr std::size_t kSplitPositionsPayload = 3 + 2 * kMaxSplitPositions;

// The positions of a 0x100a / 0x100d02 payload: [1] count, [3..] the positions.
std::vector<uint16_t> splitPositions(const std::vector<uint8_t>& payload)
{
    // The count comes from the host and is capped so that the reads stay inside the payload: a
    // count of 40 becomes 32, whose last position uses bytes 65 and 66. The payload passed in must
    // therefore have kSplitPositionsPayload bytes.
    const std::size_t count = std::min<std::size_t>(payload[1], kMaxSplitPositions);
    std::vector<uint16_t> positions;
    positions.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        positions.push_back(ScreenCommand::u16(payload, 3 + 2 * i));
    }
    return positions;
}

// Gives the whole split-line object to the save thread, not the single value that changed, so its
// callers need not say what they touched.
void saveSplitLines(COutputGroup& screen)
{
    SStoreParamItem::activeSaveThread({screen.getSplitLine()});
}
}  // namespace

void CHostToArmFrameSplitline::ogSplitlineChange(SScreenGroupId id)
{
    // The screen is looked up again from its id, so this can be called with the id alone; the
    // shared pointer keeps the screen alive through the push and the save.
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen == nullptr) {
        return;
    }
    ScreenCommand::pushForScreen<CUpload004d, CUpload0049>(*this, id);
    saveSplitLines(*screen);
}

CHostToArmFrame100900::CHostToArmFrame100900(std::string className) : CHostToArmFrameSplitline(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100900::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},bEnable={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // The null test must stay on the left, because && then keeps getSplitLine() from being called
    // without a screen. Setting the flag to the value it already has returns false, so a repeated
    // command causes no push and no save.
    if (screen != nullptr && screen->getSplitLine()->EnableSplitLine(payload[1])) {
        ogSplitlineChange(id);
    }
    return {};
}

CHostToArmFrame100a00::CHostToArmFrame100a00(std::string className) : CHostToArmFrameSplitline(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100a00::localProcess()
{
    // The full 67 bytes are requested whatever count the host names, because splitPositions() may
    // index up to the last of them.
    const std::vector<uint8_t> payload = getDataCopiedVector(kSplitPositionsPayload, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame100a00 groupIdx={},bSplitType={},splitLineCnt={}", payload[0], payload[2], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen != nullptr) {
        // The result is ignored on purpose of the command's contract: even equal positions, or a
        // direction that is neither horizontal nor vertical, are followed by the push and the
        // save.
        screen->getSplitLine()->SetSplitLinePos(payload[2], splitPositions(payload));
        ogSplitlineChange(id);
    }
    return {};
}

CHostToArmFrame100b01::CHostToArmFrame100b01(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100b01::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(1, 0);
    dumpFrame();
    spdlog::info("groupIdx={}", payload[0]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    if (screen != nullptr) {
        // Has no failure result: a set is added each time, so the push and the save are
        // unconditional. When no id is free the oldest set is replaced, which the host sees from
        // the pushed list.
        screen->getSplitLine()->SaveCurrentLayerSplitLine();
        ScreenCommand::pushForScreen<CUpload0044>(*this, id);
        saveSplitLines(*screen);
    }
    return {};
}

CHostToArmFrame100b02::CHostToArmFrame100b02(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100b02::localProcess()
{
    // Screen and set id: a shorter frame read as zeros would delete set 0 of screen 0. The split-line
    // commands never answer.
    if (getPayloadLen() < 2) {
        return refuseShortPayload(2, false);
    }
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={}, id={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // False means that no set has this id; the list is then unchanged and there is nothing to push
    // or save.
    if (screen != nullptr && screen->getSplitLine()->DeleteCustomLayerSplitLine(payload[1])) {
        ScreenCommand::pushForScreen<CUpload0044>(*this, id);
        saveSplitLines(*screen);
    }
    return {};
}

CHostToArmFrame100b03::CHostToArmFrame100b03(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100b03::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={}, id={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // True means that the id was found, not that the lines differ, so recalling the same set twice
    // pushes and saves twice.
    if (screen != nullptr && screen->getSplitLine()->LoadCustomLayerSplitLine(payload[1])) {
        ScreenCommand::pushForScreen<CUpload0044>(*this, id);
        saveSplitLines(*screen);
    }
    return {};
}

CHostToArmFrame100d01::CHostToArmFrame100d01(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100d01::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={},bEnable={}", payload[0], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // This class does not derive from CHostToArmFrameSplitline, so it makes its own push and save
    // instead of calling ogSplitlineChange().
    if (screen != nullptr && screen->getSplitLine()->EnableOutputPortSplitLine(payload[1])) {
        ScreenCommand::pushForScreen<CUpload004d>(*this, id);
        saveSplitLines(*screen);
    }
    return {};
}

CHostToArmFrame100d02::CHostToArmFrame100d02(std::string className) : CHostToArmFrame10(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame100d02::localProcess()
{
    const std::vector<uint8_t> payload = getDataCopiedVector(kSplitPositionsPayload, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame100d02 groupIdx={},bSplitType={},splitLineCnt={}", payload[0], payload[2], payload[1]);
    const SScreenGroupId id(payload[0]);
    const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id);
    // Unlike 0x100a, the result decides here: equal positions or an unknown direction end the
    // command without a push or a save. The payload is decoded only when the screen exists.
    if (screen != nullptr && screen->getSplitLine()->SetOutputPortSplitLinePos(payload[2], splitPositions(payload))) {
        ScreenCommand::pushForScreen<CUpload004d, CUpload0049>(*this, id);
        saveSplitLines(*screen);
    }
    return {};
}
