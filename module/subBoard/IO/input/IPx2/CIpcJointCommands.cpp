// The joint-configuration commands of group 0x04E0: create, replace, rename, delete and put in
// use the joint (mosaic) configurations of an IP card. Each change is saved with the card and
// pushed (0x0021, 0x0029); a change of the configuration in use sends the layers again.
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/IPx2/CH2AFrameProcess.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

using namespace IpcCommand;

namespace {

// Width in bytes of the name field in 0x04E003, which has no length of its own.
constexpr std::size_t kNameField = 32;
constexpr uint8_t kSourceJoint = 2;
// Bytes of a 0x04E007 block besides the name and the cameras. A block with a name of 5 bytes and 4
// cameras takes 44 + 5 + 4 * 22 = 137 bytes.
constexpr std::size_t kJointBlockFixed = 44;
constexpr std::size_t kJointCameraSize = 22;

struct SCardRequest {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint16_t configId = 0;
};

// Reads the head most of these commands share: slot in bytes 0 and 1, board type in byte 2,
// configuration id in bytes 8 and 9, low byte first, so 0x34 0x12 gives 0x1234. In 0x04E007 byte 8
// is the block count, so configId means nothing there until it is replaced.
SCardRequest cardRequest(const CHostToArmBaseFrame& command)
{
    const auto head = command.getDataCopiedVector(10, 0);
    return SCardRequest{static_cast<uint16_t>(head[0] | (head[1] << 8)), head[2],
                        static_cast<uint16_t>(head[8] | (head[9] << 8))};
}

// Picks the screens with a layer fed by the card, whichever of its configurations that layer
// names; jointShown narrows this to one configuration.
std::vector<std::shared_ptr<COutputGroup>> cardScreens(CInputBoardIPx2Simulator* card)
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (const auto& screen : allScreens()) {
        if (screen->getLayer()->isInputBoardInLayer(card)) {
            screens.push_back(screen);
        }
    }
    return screens;
}

// Asks the screen's layers for a joint source with this slot, board type and configuration id. The
// key carries the invalid layer id because the request names a source and not a layer.
bool jointShown(const std::shared_ptr<COutputGroup>& screen, const SCardRequest& request)
{
    tagSOGLayerVideo key;
    key.boardSlot = request.slot;
    key.boardType = request.boardType;
    key.ipcConfigId = request.configId;
    key.sourceType = kSourceJoint;
    key.id = COutputGroupLayer::kInvalidId;
    return screen->getLayer()->FindLayer(key);
}

// The preview layout and the camera parameters go out on each call; the layers join them only when
// the caller found a screen they matter to. The frames go to all screens, not just to those that
// show the card.
void sendLayers(bool withLayers)
{
    std::set<EFpgaParam> params{previewLayout, ipcCamera};
    if (withLayers) {
        params.insert(ogLayer);
    }
    sendToAllScreens(params);
}

// The screens' cyclic scene-group playback follows what their layers can still show.
void reviewCyclicPlayback(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    for (const auto& screen : screens) {
        COutputGroupPreset* preset = screen->getPreset();
        COgPresetScenesGroup* groups = preset != nullptr ? preset->getOgPresetScenesGroup() : nullptr;
        if (groups != nullptr) {
            groups->dealCyclicallyThread();
        }
    }
}

}  // namespace

// Defines the constructor and destructor of one handler, so a new command of this group needs one
// more line in the list below.
#define VORA_IPC_HANDLER_CTOR(Name, Base)                             \
    Name::Name(std::string className) : Base(std::move(className)) {} \
    Name::~Name() = default;
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e003, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e004, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e005, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e006, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e007, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame04e008, CHostToArmFrame04)
#undef VORA_IPC_HANDLER_CTOR

CBaseFrame::FrameList CHostToArmFrame04e006::localProcess()
{
    const auto head = getDataCopiedVector(12, 0);
    // The top byte is widened before the shift, because a byte of 0x80 or more shifted by 24 as a
    // signed int would run into the sign bit. Bytes 05 00 00 00 give a length of 5.
    const uint32_t length =
        static_cast<uint32_t>(head[8] | (head[9] << 8) | (head[10] << 16)) | (static_cast<uint32_t>(head[11]) << 24);
    if (length > kMaxTextLength) {
        spdlog::error("CHostToArmFrame04e006 ipc nameLen:{} is too long", length);
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    dumpFrame();
    const uint16_t slot = static_cast<uint16_t>(head[0] | (head[1] << 8));
    CInputBoardIPx2Simulator* card = findCard(slot, head[2]);
    // An unknown card ends the command with an empty list and no error answer, unlike a name that
    // is too long, which is checked first.
    if (card == nullptr) {
        return {};
    }
    // The gate is asked before the joint list is touched, so a refused request changes nothing.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    CIpcJointListData* joints = card->getIpcJointListData();
    uint16_t id = 0;
    // Takes a free id from the list. When there is none, the refusal carries 0xFFFF in place of an
    // id and goes out through response(), which is why the returned list is empty.
    if (!joints->AddVibIpcJointID(id)) {
        for (const auto& frame : answer(*this, EErrorCode::resource_quantity_limit_exceeded, 0xFFFF)) {
            response(frame);
        }
        spdlog::error("cann't new ipc joint");
        return {};
    }
    // A new configuration starts with its id and name only; its grid, size and cameras arrive
    // later with 0x04E007.
    tagSVibIpcJointInfo joint;
    joint.id = id;
    joint.name = CEntryReader(*this, 12).text(0, length);
    joints->AddVibIpcJoint(joint);
    // Saving and both pushes come before the answer, so the requester learns the new id once the
    // configuration is stored.
    saveCard(card);
    pushCard<CUpload0021>(*this, slot, head[2]);
    pushCard<CUpload0029>(*this, slot, head[2]);
    for (const auto& frame : answer(*this, EErrorCode::success, id)) {
        response(frame);
    }
    return {};
}

// Replaces the contents of one or more configurations in two passes: the blocks are all parsed
// first, then applied one by one. The layers are sent at most once for the whole request, after
// the last block, and the card is saved once.
CBaseFrame::FrameList CHostToArmFrame04e007::localProcess()
{
    dumpFrame();
    const auto head = getDataCopiedVector(16, 0);
    const SCardRequest request = cardRequest(*this);
    CInputBoardIPx2Simulator* card = findCard(request.slot, request.boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    const auto screens = cardScreens(card);
    // The block count is in byte 8 and the first block begins at byte 16.
    const uint8_t blocks = head[8];
    if (blocks == 0) {
        return {};
    }
    CIpcJointListData* joints = card->getIpcJointListData();
    CEntryReader reader(*this, 16);
    bool changed = false;
    bool inUseChanged = false;
    bool shown = false;
    std::vector<tagSVibIpcJointInfo> parsed;
    for (uint8_t i = 0; i < blocks; ++i) {
        // Only a block that lies whole in the request is applied; a name longer than the bound
        // refuses the request before anything changed.
        if (!reader.holds(12)) {
            break;
        }
        // The first twelve bytes of a block hold the id at byte 4 and the name length at byte 8,
        // so they must be present before the length is read.
        const uint32_t nameLength = reader.u32(8);
        if (nameLength > kMaxTextLength) {
            spdlog::error("CHostToArmFrame04e007 ipc nameLen:{} is too long", nameLength);
            return answer(*this, EErrorCode::invalid_argument, 0);
        }
        // The bounds widen step by step, since each size depends on a value read before it. With a
        // name of 5 bytes, 49 bytes must be there before the camera count is read at byte 40; 4
        // cameras then raise the need to 137. A block cut short ends the parsing, and the blocks
        // before it still count.
        if (!reader.holds(kJointBlockFixed + nameLength)) {
            break;
        }
        const uint8_t cameraCount = static_cast<uint8_t>(reader.u8(35 + nameLength));
        const uint64_t size = kJointBlockFixed + nameLength + kJointCameraSize * cameraCount;
        if (!reader.holds(size)) {
            break;
        }
        tagSVibIpcJointInfo joint;
        joint.id = static_cast<uint16_t>(reader.u16(4));
        joint.name = reader.text(12, nameLength);
        // All that follows the name moves with its length: with 5 bytes of name the row is at byte
        // 28 of the block.
        joint.row = static_cast<uint16_t>(reader.u16(23 + nameLength));
        joint.column = static_cast<uint16_t>(reader.u16(25 + nameLength));
        joint.totalWidth = reader.u32(27 + nameLength);
        joint.totalHeight = reader.u32(31 + nameLength);
        joint.ipcCnt = cameraCount;
        for (uint8_t c = 0; c < cameraCount; ++c) {
            // Offset of camera c within the block. For the third camera after a name of 5 bytes it
            // is 44 + 5 + 2 * 22 = 93, so its ipcId is at 95 and its x at 99.
            const uint64_t at = kJointBlockFixed + nameLength + kJointCameraSize * c;
            tagSVibIpcJointEachIpcInfo camera;
            camera.locationId = static_cast<uint16_t>(reader.u16(at));
            camera.ipcId = static_cast<uint16_t>(reader.u16(at + 2));
            camera.x = reader.u32(at + 6);
            camera.y = reader.u32(at + 10);
            camera.width = reader.u32(at + 14);
            camera.height = reader.u32(at + 18);
            joint.ipcs.push_back(camera);
        }
        // The reader's offsets count from the current block, so it moves on by the full size only
        // after the last camera is read.
        reader.next(size);
        parsed.push_back(std::move(joint));
    }
    for (const tagSVibIpcJointInfo& joint : parsed) {
        // False means an unknown id or contents equal to the stored ones; such a block causes no
        // save, push or sending.
        if (!joints->SetVibIpcJointInfo(joint.id, joint)) {
            continue;
        }
        changed = true;
        if (joints->IsVibIpcJointCurrentIDInUse(joint.id)) {
            inUseChanged = true;
            // The key needs the id from the block, because what cardRequest read as configId
            // includes the block count.
            SCardRequest shownKey = request;
            shownKey.configId = joint.id;
            for (const auto& screen : screens) {
                shown = shown || jointShown(screen, shownKey);
            }
        }
    }
    if (!changed) {
        return {};
    }
    // A change to configurations that are not in use is only saved and pushed. For the one in use
    // the parameters are sent, with the layers when one of the card's screens shows it.
    if (inUseChanged) {
        sendLayers(shown);
    }
    saveCard(card);
    pushCard<CUpload0029>(*this, request.slot, request.boardType);
    return {};
}

// Renames a configuration from the fixed name field at byte 10. An empty name, an unchanged name
// or an unknown id makes the list refuse, and then nothing is saved or pushed.
CBaseFrame::FrameList CHostToArmFrame04e003::localProcess()
{
    dumpFrame();
    const SCardRequest request = cardRequest(*this);
    CInputBoardIPx2Simulator* card = findCard(request.slot, request.boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    const std::string name = fixedText(getDataCopiedVector(kNameField, 10), 0, kNameField);
    if (!card->getIpcJointListData()->SetVibIpcJointName(request.configId, name)) {
        return {};
    }
    saveCard(card);
    pushCard<CUpload0029>(*this, request.slot, request.boardType);
    return {};
}

// The rename with a name of variable length: the length is in bytes 12 to 15 and the text starts
// at byte 16. Otherwise it ends like 0x04E003, without sending layers.
CBaseFrame::FrameList CHostToArmFrame04e008::localProcess()
{
    dumpFrame();
    const auto head = getDataCopiedVector(16, 0);
    const uint32_t length =
        static_cast<uint32_t>(head[12] | (head[13] << 8) | (head[14] << 16)) | (static_cast<uint32_t>(head[15]) << 24);
    if (length > kMaxTextLength) {
        spdlog::error("CHostToArmFrame04e008 ipc nameLen:{} is too long", length);
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    const SCardRequest request = cardRequest(*this);
    CInputBoardIPx2Simulator* card = findCard(request.slot, request.boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    const std::string name = CEntryReader(*this, 16).text(0, length);
    if (!card->getIpcJointListData()->SetVibIpcJointName(request.configId, name)) {
        return {};
    }
    saveCard(card);
    pushCard<CUpload0029>(*this, request.slot, request.boardType);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame04e004::localProcess()
{
    dumpFrame();
    // The configuration id lies in bytes 8 and 9, so a shorter payload does not say what to
    // delete.
    if (getPayloadLen() < 10) {
        spdlog::error("CHostToArmFrame04e004 the request holds no configuration id");
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    const SCardRequest request = cardRequest(*this);
    CInputBoardIPx2Simulator* card = findCard(request.slot, request.boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    CIpcJointListData* joints = card->getIpcJointListData();
    // This must be read before the deletion, which sets the id in use back to 0 and would hide
    // that the configuration was in use.
    const bool inUse = joints->IsVibIpcJointCurrentIDInUse(request.configId);
    if (!joints->DeleteVibIpcJoint(request.configId)) {
        return {};
    }
    saveCard(card);
    const auto screens = allScreens();
    std::vector<std::shared_ptr<COutputGroup>> shownOn;
    // Only screens that show the deleted configuration have their layers revised, and this happens
    // before sendLayers. They are remembered so that their layers can be pushed after the card's
    // own state.
    if (inUse) {
        for (const auto& screen : cardScreens(card)) {
            if (jointShown(screen, request)) {
                shownOn.push_back(screen);
                screen->getLayer()->ModifyOutputGroupLayerInfo();
            }
        }
        sendLayers(!shownOn.empty());
    }
    pushCard<CUpload0021>(*this, request.slot, request.boardType);
    for (const auto& screen : shownOn) {
        pushScreenLayers(*this, screen->getOutputGroupIdx());
    }
    // The playback is reviewed on all screens, including those that did not show the
    // configuration.
    reviewCyclicPlayback(screens);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame04e005::localProcess()
{
    dumpFrame();
    const SCardRequest request = cardRequest(*this);
    CInputBoardIPx2Simulator* card = findCard(request.slot, request.boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    // Loading fails for an unknown id and for the configuration already in use, so a repeated
    // request does not send the layers again.
    if (!card->getIpcJointListData()->LoadVibIpcJoint(request.configId)) {
        return {};
    }
    saveCard(card);
    // Switching touches each screen the card feeds, whichever configuration its layers name, where
    // the deletion touches only those showing the deleted one.
    const auto screens = cardScreens(card);
    for (const auto& screen : screens) {
        screen->getLayer()->ModifyOutputGroupLayerInfo();
    }
    sendLayers(!screens.empty());
    pushCard<CUpload0021>(*this, request.slot, request.boardType);
    for (const auto& screen : screens) {
        pushScreenLayers(*this, screen->getOutputGroupIdx());
    }
    reviewCyclicPlayback(allScreens());
    return {};
}
