/*
 * Carries out the steps that the screen commands have in common. Renaming and creating both change
 * the screen's parameters first, and only then push to the hosts, start a save and inform the
 * preview boards, so that these steps come after the new values are in place. Nothing is stored
 * here: each call looks the screen manager up again and works on the shared screen objects it
 * hands out. Port reclaiming is a separate path that goes through the other screens after one of
 * them has let go of its ports.
 */
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0038.h"
#include "module/og/outputGroup/CDetect01b9.h"
#include "module/og/outputGroup/CHostToArmFrame10.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"
#include "module/subBoard/preview/CAtpFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "platform/graphics/CRgbaBitmap.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <list>
#include <utility>

namespace ScreenCommand {

// The lookup is repeated on each call, so a null seen early does not stick with later callers.
COutputGroupManger* manager()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getOgManger() : nullptr;
}

std::shared_ptr<COutputGroup> liveScreen(SScreenGroupId id)
{
    COutputGroupManger* screens = manager();
    return screens != nullptr ? screens->getOutputGroup(id) : nullptr;
}

// The low byte comes first: 0x34 0x12 gives 0x34 | 0x1200 = 0x1234. at() throws std::out_of_range
// if either byte lies past the end.
uint16_t u16(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// Low half first: 78 56 34 12 (hex) gives 0x5678 | 0x12340000 = 0x12345678. The high half is
// widened before the shift, because a uint16_t is promoted to int and a half of 0x8000 or more
// would run into the sign bit.
uint32_t u32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return u16(bytes, at) | (static_cast<uint32_t>(u16(bytes, at + 2)) << 16);
}

SHostName decodeName(const CHostToArmBaseFrame& command, const std::vector<uint8_t>& field)
{
    SHostName name;
    for (const uint8_t byte : field) {
        if (byte == 0) {
            break;
        }
        name.received.push_back(static_cast<char>(byte));
    }
    name.utf8 = command.getEncodingString(name.received, EncodeMode_UTF8);
    // An empty field is not a failure: a leading zero byte gives an empty name with failed left
    // false. Text flagged as UTF-8 is not marked either.
    name.failed = !command.isUtf8() && !name.received.empty() && name.utf8.empty();
    return name;
}

std::shared_ptr<SFrameWrapper> answer(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value)
{
    return command.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, false);
}

CBaseFrame::FrameList answerList(CHostToArmBaseFrame& command, EErrorCode status, uint16_t value)
{
    CBaseFrame::FrameList frames;
    // A null answer means that the request wanted none; it is left out so that the list holds no
    // null entry.
    if (auto frame = answer(command, status, value)) {
        frames.push_back(std::move(frame));
    }
    return frames;
}

CBaseFrame::FrameList renameScreen(CHostToArmBaseFrame& command, SScreenGroupId id, const SHostName& name,
                                   bool saveWholeScreen, const char* who)
{
    const std::shared_ptr<COutputGroup> screen = liveScreen(id);
    // The screen is checked before the name, so a bad name for a missing screen ends here without
    // an answer.
    if (screen == nullptr) {
        return {};
    }
    if (name.failed) {
        spdlog::error("{} name of screen {} is not GBK, the name is kept", who, id.getValue());
        return answerList(command, EErrorCode::invalid_argument, 0);
    }
    if (!screen->getBasePara()->SetOGName(name.utf8)) {
        return {};
    }
    CAtpFrame::sendEchoName();
    pushForScreen<Obsolete::CUpload0038, CUpload01b9>(command, id);
    if (saveWholeScreen) {
        SStoreParamItem({}, {screen}, false).activeSaveThread();
    } else {
        SStoreParamItem::activeSaveThread({screen->getBasePara()});
    }
    return {};
}

bool createCanvasFits(const char* who, const SCreateRequest& request)
{
    // Both the area and the sides are limited, so a canvas with few pixels can still be refused
    // for one long side.
    if (CRgbaBitmap::areaFits(request.canvasWidth, request.canvasHeight)) {
        return true;
    }
    spdlog::error("{} canvas {} x {} refused: at most {} pixels, sides at most {}", who, request.canvasWidth,
                  request.canvasHeight, CRgbaBitmap::kMaxPixels, CRgbaBitmap::kMaxDimension);
    return false;
}

void finishCreate(CHostToArmFrame10& command, const std::shared_ptr<COutputGroup>& screen,
                  const SCreateRequest& request, const std::function<std::string()>& name)
{
    screen->getBasePara()->SetLayoutMode(request.layoutMode);
    // The result is kept for the echo step further down, which runs after the save has been
    // started.
    const bool nameChanged = screen->getBasePara()->SetOGName(name());
    tagSOGOutputPortJoint joint;
    joint.lineCnt = request.lineCnt;
    joint.columnCnt = request.columnCnt;
    screen->getOutputPort()->SetOGOutputPortJoint(joint);
    screen->getLayer()->SetOGCanvasSize(tagSOGCanvasSize{request.canvasWidth, request.canvasHeight});
    screen->getColor()->SetOGMaxFrameRate(request.maxFrameRate);

    // The setters have run by now, so the push is made from the configured screen. It covers this
    // one screen and is handed over before the answer that tells the host the new id.
    auto push = command.getSharedPtrUploadObj<CUploadOutputGrpoupManager>();
    push->m_outputGroups = {screen};
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);

    command.response(answer(command, EErrorCode::success, screen->getOutputGroupIdx().getValue()));

    std::set<IBaseStoreParam*> alongside;
    if (request.saveManager) {
        alongside.insert(manager());
    }
    SStoreParamItem(alongside, {screen}, true).activeSaveThread();

    if (nameChanged) {
        CAtpFrame::sendEchoName();
    }
    // This is a reference to the frame class's own set: the echo layout joins whatever kinds it
    // already holds, and all of them go into the call below.
    std::set<EFpgaParam>& params = CHostToArmBaseFrame::getSendParamFlagToFpga();
    params.insert(previewEchoLayout);
    CHostToArmFrame10::SendParamToFpga(screen, params);
}

std::set<EFpgaParam> screenParamsOfCards()
{
    // A copy, so the erasures below do not reach the set that the manager returns. Erasing a kind
    // that is not in it does nothing.
    std::set<EFpgaParam> params = COutputGroupManger::getFpgaPramByDeleteOutputGroup();
    for (const EFpgaParam left : {outputVideoTiming, pllConfig, previewEchoParam, previewLayout, previewEchoLayout,
                                  previewDisplayMode, previewEchoName, previewEchoMode}) {
        params.erase(left);
    }
    return params;
}

void reclaimSharedPorts(const std::shared_ptr<COutputGroup>& leaving, const std::set<SBoard>& cards)
{
    COutputGroupManger* screens = manager();
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (screens == nullptr || cards.empty()) {
        return;
    }
    for (const std::shared_ptr<COutputGroup>& other : screens->getVectorOutputGroup()) {
        // Compared by object, not by id, so it makes no difference whether the leaving screen is
        // still in the manager's list.
        if (other == nullptr || other == leaving) {
            continue;
        }
        const std::list<SBoard> taken = other->getOutputPort()->reclaimFreePorts(cards);
        if (taken.empty()) {
            continue;
        }
        for (const SBoard& key : taken) {
            spdlog::info("ScreenCommand::reclaimSharedPorts screen {} shows on slot{} board{} again",
                         other->getOutputGroupIdx().getValue(), key.slot, static_cast<unsigned>(key.type));
        }
        // Without the FPGA link the ports are still taken back and logged; just the sending is
        // skipped.
        if (engine != nullptr) {
            // Built anew for each screen, because the next call trims the set to that screen's
            // type and one screen's trimming must not carry over to the next.
            std::set<EFpgaParam> params = screenParamsOfCards();
            other->fitlerOutPosByScreenType(params);
            engine->SetParamToFpga(params, taken, false);
        }
    }
}

}  // namespace ScreenCommand
