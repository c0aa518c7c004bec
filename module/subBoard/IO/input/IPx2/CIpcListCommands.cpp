// The camera-list commands 0x0067 02 to 09. While a verification runs (work status 14) none of
// them touches the list, the cards or the screens. They answer only when a request is refused
// (a bad length or entry size, a missing id list, a running operation of the same kind or an IP
// card still starting: status 13) and the host asked for an answer; otherwise the host learns the
// result from the pushes.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CH2AFrameProcess.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/subBoard/IO/input/IPx2/CIpcHandle.h"
#include "module/subBoard/IO/input/IPx2/CIpcOnvifProcess.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <utility>

using namespace IpcCommand;

namespace {

using Frame = CArmToFpgaIPCFrame;
constexpr std::size_t kListHead = 20;
constexpr std::size_t kDeleteHead = 18;
constexpr std::size_t kOffsetCount = 10;
constexpr std::size_t kOffsetEntrySize = 18;
constexpr std::size_t kFixedAddEntry = 166;
constexpr std::size_t kFixedChangeEntry = 168;
constexpr std::size_t kNameField = 32;
constexpr std::size_t kUrlField = 128;
constexpr const char* kVerifyBusy = "The device is undergoing verify onvif operations";

// After cameras left the list: the cards whose joints held one in use and the screens that showed
// one are sent again, with the preview layout.
void sendAfterRemoval(bool jointInUse, bool screensShowedOne)
{
    if (!jointInUse && !screensShowedOne) {
        return;
    }
    std::set<EFpgaParam> params{previewLayout};
    if (jointInUse) {
        params.insert(ipcCamera);
    }
    if (screensShowedOne) {
        params.insert({ogLayer, ipcLayerLayout});
    }
    sendToAllScreens(params);
}

// The pushes of a removal: 0x0086, the camera list, each affected card's 0x0021 and 0x0029, then
// each affected screen's layer ids and layers.
template <typename Cards, typename Screens>
void pushAfterRemoval(const CHostToArmBaseFrame& command, const Cards& cards, const Screens& screens)
{
    push(command, std::make_shared<CUpload0086>(), UploadMethod_Active);
    pushCameraList(command);
    for (CInputBoardIPx2Simulator* card : cards) {
        pushCard<CUpload0021>(command, card->GetSlot(), card->GetBoardType());
        pushCard<CUpload0029>(command, card->GetSlot(), card->GetBoardType());
    }
    for (const auto& screen : screens) {
        pushScreenLayerIds(command, screen->getOutputGroupIdx());
        pushScreenLayers(command, screen->getOutputGroupIdx());
    }
}

// A removed camera leaves the joint configurations of every IP card. A card still starting has not
// loaded its configurations yet and would bring the camera back with them: the removal waits for it.
std::optional<CBaseFrame::FrameList> refuseWhileACardStarts(CHostToArmBaseFrame& command)
{
    const auto cards = CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1);
    return CCardStartGate::refuse(command, {cards.begin(), cards.end()});
}

bool verifying()
{
    return hub()->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify);
}

uint16_t countOf(const CHostToArmBaseFrame& command)
{
    const auto head = command.getDataCopiedVector(2, kOffsetCount);
    return static_cast<uint16_t>(head[0] | (head[1] << 8));
}

tagSInterface interfaceOf(const CHostToArmBaseFrame& command)
{
    const auto& frame = command.getFrameWrapper();
    return frame ? frame->interface : tagSInterface {
    };
}

// The fixed entries of 006702 and 006704: the count cut to the entries that lie whole in the
// payload. False for an entry size below the entry's fields.
bool fixedEntries(const CHostToArmBaseFrame& command, std::size_t fields, std::vector<std::vector<uint8_t>>& entries)
{
    const uint16_t count = countOf(command);
    const auto sizeField = command.getDataCopiedVector(2, kOffsetEntrySize);
    const std::size_t size = static_cast<std::size_t>(sizeField[0] | (sizeField[1] << 8));
    if (count == 0) {
        return true;
    }
    if (size < fields) {
        return false;
    }
    const std::size_t payload = command.getPayloadLen();
    const std::size_t present = payload > kListHead ? (payload - kListHead) / size : 0;
    const std::size_t n = std::min<std::size_t>(count, present);
    for (std::size_t i = 0; i < n; ++i) {
        entries.push_back(command.getDataCopiedVector(fields, kListHead + i * size));
    }
    return true;
}

// The length-prefixed entries of 006707, 006708 and 006709: the count cut to the entries that lie
// whole in the payload. False when a declared length is too long.
bool prefixedEntries(const CHostToArmBaseFrame& command, bool withId, std::vector<tagSVibIpcInfo>& entries)
{
    const uint16_t count = countOf(command);
    CEntryReader reader(command, kListHead);
    for (uint16_t i = 0; i < count; ++i) {
        tagSVibIpcInfo camera;
        bool tooLong = false;
        if (!readCameraEntry(reader, withId, camera, tooLong)) {
            if (tooLong) {
                spdlog::error("{} ipc name or url length is too long", command.getClassName());
                return false;
            }
            break;
        }
        entries.push_back(std::move(camera));
    }
    return true;
}

tagSVibIpcInfo fixedAddEntry(const std::vector<uint8_t>& e)
{
    tagSVibIpcInfo camera;
    camera.name = fixedText(e, 0, kNameField);
    camera.type = e[32];
    camera.brand = e[33];
    camera.addMethod = e[34];
    camera.url = fixedText(e, 38, kUrlField);
    return camera;
}

tagSVibIpcInfo fixedChangeEntry(const std::vector<uint8_t>& e)
{
    tagSVibIpcInfo camera;
    camera.id = static_cast<uint16_t>(e[0] | (e[1] << 8));
    camera.name = fixedText(e, 2, kNameField);
    camera.type = e[34];
    camera.brand = e[35];
    camera.addMethod = e[36];
    camera.url = fixedText(e, 40, kUrlField);
    return camera;
}

// Add with verification: the cameras go into a verification copy of the list and on the
// verification list; the verification decides what reaches the device's list.
CBaseFrame::FrameList addWithVerification(CHostToArmBaseFrame& command, std::vector<tagSVibIpcInfo> entries,
                                          bool skipKeepsEntry)
{
    CDeviceSimulatorHelper* helper = hub();
    if (!helper->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraVerify)) {
        spdlog::error(kVerifyBusy);
        return answer(command, EErrorCode::device_or_resource_busy, 0);
    }
    CIpcBoardData& store = helper->getIpcBoardData();
    if (!store.InitOnvifVerifyEnv(cameras()) || store.getVerifyIpcList() == nullptr) {
        spdlog::error("The device runs out of memeory");
        helper->setDeviceWorkStatus(DeviceWorkStatus_CameraVerify, 0);
        return {};
    }
    CIpcListData& copy = *store.getVerifyIpcList();
    uint32_t counted = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint16_t id = 0;
        if (!copy.AddVibIpcID(id)) {
            if (!skipKeepsEntry) {
                ++next;
            }
            continue;
        }
        if (next >= entries.size()) {
            break;
        }
        tagSVibIpcInfo camera = entries[next++];
        camera.id = id;
        camera.slot = 0;
        copy.AddVibIpc(camera);
        store.AddVibIpcVerifyListIpcInfo(camera);
        ++counted;
    }
    const auto cards = CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1);
    CIpcOnvifProcess::start(std::make_shared<CVerifyOnvif>(counted, CIpcOnvifProcess::Cards(cards.begin(), cards.end()),
                                                           command.getSn(), interfaceOf(command), nullptr));
    return {};
}

// Change: names alone change only the list; any other field makes every IP card drop and take
// the camera again.
void changeCameras(CHostToArmBaseFrame& command, const std::vector<tagSVibIpcInfo>& entries, bool& anyChange)
{
    CIpcListData& list = cameras();
    std::vector<uint16_t> changed;
    anyChange = false;
    for (const tagSVibIpcInfo& camera : entries) {
        const bool named = list.SetVibIpcName(camera.id, camera);
        const bool info = list.SetVibIpcInfo(camera.id, camera);
        if (info) {
            changed.push_back(camera.id);
        }
        anyChange = anyChange || named || info;
    }
    if (!anyChange) {
        return;
    }
    if (!changed.empty()) {
        const auto n = static_cast<uint16_t>(changed.size());
        Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, n, changed);
        Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, n, changed);
    }
    pushCameraList(command);
}

}  // namespace

#define VORA_IPC_HANDLER_CTOR(Name, Base)                             \
    Name::Name(std::string className) : Base(std::move(className)) {} \
    Name::~Name() = default;
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006702, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006703, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006704, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006705, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006706, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006707, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006708, CHostToArmFrame00)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame006709, CHostToArmFrame00)
#undef VORA_IPC_HANDLER_CTOR

CBaseFrame::FrameList CHostToArmFrame006702::localProcess()
{
    dumpFrame();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return answer(*this, EErrorCode::device_or_resource_busy, 0);
    }
    std::vector<std::vector<uint8_t>> raw;
    if (!fixedEntries(*this, kFixedAddEntry, raw)) {
        spdlog::error("CHostToArmFrame006702 entry size below {}", kFixedAddEntry);
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    std::vector<tagSVibIpcInfo> entries;
    for (const auto& e : raw) {
        entries.push_back(fixedAddEntry(e));
    }
    return addWithVerification(*this, std::move(entries), false);
}

CBaseFrame::FrameList CHostToArmFrame006708::localProcess()
{
    dumpFrame();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return answer(*this, EErrorCode::device_or_resource_busy, 0);
    }
    std::vector<tagSVibIpcInfo> entries;
    if (!prefixedEntries(*this, false, entries)) {
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    return addWithVerification(*this, std::move(entries), true);
}

CBaseFrame::FrameList CHostToArmFrame006707::localProcess()
{
    dumpFrame();
    CDeviceSimulatorHelper* helper = hub();
    if (verifying()) {
        spdlog::error("CHostToArmFrame006707 {}", kVerifyBusy);
        return {};
    }
    std::vector<tagSVibIpcInfo> entries;
    if (!prefixedEntries(*this, false, entries)) {
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    if (!helper->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraBatchAdd)) {
        spdlog::error("CHostToArmFrame006707 The device is undergoing batch add ipc operations");
        return answer(*this, EErrorCode::device_or_resource_busy, 0);
    }
    CIpcListData& list = cameras();
    std::vector<uint16_t> added;
    std::size_t next = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        uint16_t id = 0;
        if (!list.AddVibIpcID(id)) {
            continue;  // the same entry is read again by the next pass
        }
        tagSVibIpcInfo camera = entries[next++];
        camera.id = id;
        camera.slot = 0;
        if (list.AddVibIpc(camera)) {
            added.push_back(id);
        }
    }
    if (added.empty()) {
        helper->setDeviceWorkStatus(DeviceWorkStatus_CameraBatchAdd, 0);
        return {};
    }
    Frame::setIpcAddIpcManually(Frame::kAll, EBoard_IPx2In, 0, static_cast<uint16_t>(added.size()), added);
    CIpcOnvifProcess::start(
        std::make_shared<CBatchAddIpc>(static_cast<uint16_t>(entries.size()), getSn(), interfaceOf(*this)));
    push(*this, std::make_shared<CUpload0086>(), UploadMethod_Active);
    pushCameraList(*this);
    saveBasicData(true);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame006705::localProcess()
{
    CDeviceSimulatorHelper* helper = hub();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return {};
    }
    if (!helper->testAndSetDeviceWorkStatus(DeviceWorkStatus_CameraSearch)) {
        spdlog::error("The device is undergoing search onvif operations");
        return answer(*this, EErrorCode::device_or_resource_busy, 0);
    }
    const auto cards = CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardIPx2Simulator*>(1);
    CIpcOnvifProcess::start(std::make_shared<CSearchOnvif>(CIpcOnvifProcess::Cards(cards.begin(), cards.end()), getSn(),
                                                           interfaceOf(*this), nullptr));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame006704::localProcess()
{
    dumpFrame();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return {};
    }
    std::vector<std::vector<uint8_t>> raw;
    if (!fixedEntries(*this, kFixedChangeEntry, raw)) {
        spdlog::error("CHostToArmFrame006704 entry size below {}", kFixedChangeEntry);
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    std::vector<tagSVibIpcInfo> entries;
    for (const auto& e : raw) {
        entries.push_back(fixedChangeEntry(e));
    }
    bool changed = false;
    changeCameras(*this, entries, changed);
    if (changed) {
        // A change of saved data is saved, after a quiet second.
        saveBasicData(false);
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame006709::localProcess()
{
    dumpFrame();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return {};
    }
    std::vector<tagSVibIpcInfo> entries;
    if (!prefixedEntries(*this, true, entries)) {
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    bool changed = false;
    changeCameras(*this, entries, changed);
    saveBasicData(true);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame006703::localProcess()
{
    dumpFrame();
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return {};
    }
    const uint16_t count = countOf(*this);
    const std::size_t payload = getPayloadLen();
    const std::size_t present = payload > kDeleteHead ? (payload - kDeleteHead) / 2 : 0;
    if (payload < kOffsetCount + 2 || (count != 0 && present == 0)) {
        spdlog::error("CHostToArmFrame006703 the request holds no camera id");
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    if (auto refused = refuseWhileACardStarts(*this)) {
        return *refused;
    }
    const std::size_t n = std::min<std::size_t>(count, present);
    const auto idBytes = getDataCopiedVector(2 * n, kDeleteHead);

    CDeviceSimulatorHelper* helper = hub();
    CIpcListData& list = cameras();
    std::vector<CInputBoardIPx2Simulator*> cards;
    std::vector<std::shared_ptr<COutputGroup>> screens;
    std::vector<uint16_t> deleted;
    bool jointInUseHit = false;
    bool screensFound = false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<uint16_t>(idBytes[2 * i] | (idBytes[2 * i + 1] << 8));
        const auto users = helper->getIpcHandle()->getInputBoardsByIpc(id);
        if (list.DeleteVibIpc(id)) {
            for (CInputBoardIPx2Simulator* card : users) {
                CIpcJointListData* joints = card->getIpcJointListData();
                jointInUseHit = joints->FindIpcJointInUse(id) || jointInUseHit;
                joints->ModifyVideoInputBoardIpcJoint(id);
                if (std::find(cards.begin(), cards.end(), card) == cards.end()) {
                    cards.push_back(card);
                }
            }
            deleted.push_back(id);
        }
        if (deleted.empty()) {
            continue;
        }
        for (const auto& screen : allScreens()) {
            for (const auto& shown : screen->getLayer()->getIpc()->getOutputGroups(id)) {
                screensFound = true;
                if (std::find(screens.begin(), screens.end(), shown) == screens.end()) {
                    screens.push_back(shown);
                }
            }
        }
    }
    for (const auto& screen : screens) {
        screen->getLayer()->ModifyOutputGroupLayerInfo();
    }
    saveBasicData(true);
    if (deleted.empty()) {
        return {};
    }
    Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, static_cast<uint16_t>(deleted.size()), deleted);
    sendAfterRemoval(jointInUseHit, screensFound);
    pushAfterRemoval(*this, cards, screens);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame006706::localProcess()
{
    if (verifying()) {
        spdlog::error(kVerifyBusy);
        return {};
    }
    if (auto refused = refuseWhileACardStarts(*this)) {
        return *refused;
    }
    CDeviceSimulatorHelper* helper = hub();
    if (!cameras().ClearVibIpcList()) {
        return {};
    }
    const auto screens = helper->getIpcHandle()->getOutputGroupsByIpc(CIpcHandle::kAnyIpc);
    const auto cards = helper->getIpcHandle()->getInputBoardsByIpc(CIpcHandle::kAnyIpc);
    bool jointInUse = false;
    for (CInputBoardIPx2Simulator* card : cards) {
        uint16_t inUse = 0;
        card->getIpcJointListData()->GetVibIpcJointCurrentIDInUse(inUse);
        jointInUse = jointInUse || inUse != 0;
        card->getIpcJointListData()->ClearVideoInputBoardIpcJointVector();
        saveCard(card);
    }
    for (const auto& screen : screens) {
        screen->getLayer()->ModifyOutputGroupLayerInfo();
    }
    Frame::setIpcDeleteIpc(Frame::kAll, EBoard_IPx2In, 0, Frame::kAll);
    sendAfterRemoval(jointInUse, !screens.empty());
    // The emptied list is saved after a quiet second.
    saveBasicData(false);
    pushAfterRemoval(*this, cards, screens);
    return {};
}
