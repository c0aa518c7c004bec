/*
 * Makes, applies and edits the audio preset scenes kept in CAudioPresetScene. Making or
 * overwriting a scene takes a snapshot of the live state: the connections and one-click mute from
 * CAudioSwitchConn and the port settings from the cards. Applying one goes the other way: the
 * scene is made current in the store, then workers clear the connections and bring in the scene's.
 * Renaming, deleting and moving change only the store and share one worker code,
 * eAudio_presetSceneModifyOrDel.
 */
#include "module/subBoard/audio/CAudioPresetCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/audio/CAudioCommandSupport.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include <spdlog/spdlog.h>

#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame300100> s_register300100("CHostToArmFrame300100");
CObjectFactory::Register1<CHostToArmFrame300200> s_register300200("CHostToArmFrame300200");
CObjectFactory::Register1<CHostToArmFrame300201> s_register300201("CHostToArmFrame300201");
CObjectFactory::Register1<CHostToArmFrame300300> s_register300300("CHostToArmFrame300300");
CObjectFactory::Register1<CHostToArmFrame300400> s_register300400("CHostToArmFrame300400");
CObjectFactory::Register1<CHostToArmFrame300500> s_register300500("CHostToArmFrame300500");
CObjectFactory::Register1<CHostToArmFrame300600> s_register300600("CHostToArmFrame300600");

// Head of the commands that name one scene: its u16 id (or list position) and 12 bytes not read.
constexpr std::size_t kSceneHeadLength = 14;
// The shortest payload that 300200, 300201 and 300400 act on. The 12 bytes after the id are not
// read, so a frame may leave them out.
constexpr std::size_t kSceneIdLength = 2;

CAudioFunctionManger* audioManager(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper()->getAudioManger() : nullptr;
}

CAudioPresetScene* sceneStore(CDeviceSimulator* device)
{
    // Null is passed up from each step, so a store that is not null also proves the device is
    // there. The handlers rely on this when they dereference the device after testing only the
    // store or the table.
    CAudioFunctionManger* manager = audioManager(device);
    return manager != nullptr ? manager->getAudioPresetScene() : nullptr;
}

CAudioSwitchConn* routingTable(CDeviceSimulator* device)
{
    CAudioFunctionManger* manager = audioManager(device);
    return manager != nullptr ? manager->getAudioSwitchConn() : nullptr;
}

// The cards whose ports the scene's port settings change (audio cards' interfaces, output cards'
// ports); null for a card that is not there.
std::vector<const CSubBoardSimulator*> sceneCards(CDeviceSimulator& device, const CAudioPresetScene& store,
                                                  uint16_t sceneId)
{
    std::vector<const CSubBoardSimulator*> cards;
    for (const tagSAnsAudioPresetSceneBoardParamInfo& board : store.getAudioPresetSceneInfo(sceneId).boards) {
        // Looked up under the base class because a scene's boards may be audio cards or output
        // cards. The result is added without a test, which is how null entries get into the list.
        cards.push_back(
            device.getSubBoardSimulator<CSubBoardSimulator*>(board.slot, static_cast<ESubBoardID>(board.boardType), 1));
    }
    return cards;
}

// A scene is applied on a clean table: every connection goes first, then the scene's come.
void clearAndApply(const CHostToArmBaseFrame& frame)
{
    // Neither worker call is given a scene id, so the caller has to set the store's current scene
    // before coming here.
    audiocmd::runWorker(frame, eAudio_clearConn);
    audiocmd::runWorker(frame, eAudio_presetSceneApply);
}
}  // namespace

// ---- 300100

CHostToArmFrame300100::CHostToArmFrame300100(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300100::localProcess()
{
    FrameList answers;
    std::string name;
    // There is no scene id in this payload, so the length field follows the 12 unread bytes
    // directly, at offset 12; in 300300 the id in front moves it to 14.
    if (!audiocmd::readText(*this, 12, kHeadLength, "CHostToArmFrame300100 audio presetScene", name, answers)) {
        return answers;
    }
    dumpFrame();
    spdlog::info("qmd_audio CHostToArmFrame300100 name is {}", name);
    CDeviceSimulator* device = getDeviceSimulator();
    CAudioPresetScene* store = sceneStore(device);
    CAudioSwitchConn* table = routingTable(device);
    if (store == nullptr || table == nullptr) {
        return answers;
    }
    const uint16_t id = store->generateID();
    spdlog::info("qmd_audio CHostToArmFrame300100 id is {}", id);
    if (id == 0) {
        // Every id is taken: no scene was made, so nothing is saved or announced.
        response(responseSuccess(static_cast<tagEReturnStatus>(audiocmd::kStatusNoFreeId), 0, nullptr, 0, true));
        return answers;
    }
    // The scene is built up under its new id in four parts: name, connections, mute flag and port
    // settings. All of them are stored before the host is answered and the worker runs, so a scene
    // is not announced half filled.
    store->setCurSceneId(id);
    store->setAudioPresetSceneName(id, name);
    store->setAudioPresetSceneConns(id, audiocmd::snapshotConns(*table, "CHostToArmFrame300100", false));
    store->setAudioPresetSceneOneClickMute(id, table->getOneClickMute() ? 1 : 0);
    store->setAudioPresetScenePortParam(id, audiocmd::snapshotBoards(*device, "CHostToArmFrame300100", false));
    // The host learns the id before the pushes that announce the scene.
    response(responseSuccess(ReturnStatus_Success, id, nullptr, 0, true));
    audiocmd::runWorker(*this, eAudio_presetSceneAdd);
    return answers;
}

// ---- 300200

CHostToArmFrame300200::CHostToArmFrame300200(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300200::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kSceneHeadLength, 0);
    dumpFrame();
    const uint16_t sceneId = audiocmd::le16(head, 0);
    spdlog::info("qmd_audio CHostToArmFrame300200 sceneId is {}", sceneId);
    // Without an id the command would clear every connection for a scene nobody named.
    if (getPayloadLen() < kSceneIdLength) {
        spdlog::error("CHostToArmFrame300200 without a scene id, nothing applied");
        return {};
    }
    CDeviceSimulator* device = getDeviceSimulator();
    CAudioPresetScene* store = sceneStore(device);
    // The routing table is not used in this method, but without one there is nothing to clear or
    // apply to, so the command ends before the current scene changes.
    if (store == nullptr || routingTable(device) == nullptr) {
        return {};
    }
    // The port settings live in the cards' files: while a card of the scene starts, nothing changes.
    if (auto refused = CCardStartGate::refuse(*this, sceneCards(*device, *store, sceneId))) {
        return *refused;
    }
    store->setCurSceneId(sceneId);
    clearAndApply(*this);
    return {};
}

// ---- 300201

CHostToArmFrame300201::CHostToArmFrame300201(std::string className) : CHostToArmFrame30(std::move(className)) {}

// Works as 300200 does, except that the host names the scene by its place in the list, which is
// turned into an id before the gate and the store are used.
CBaseFrame::FrameList CHostToArmFrame300201::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kSceneHeadLength, 0);
    dumpFrame();
    const uint16_t position = audiocmd::le16(head, 0);
    spdlog::info("qmd_audio CHostToArmFrame300201 idx is {}", position);
    if (getPayloadLen() < kSceneIdLength) {
        spdlog::error("CHostToArmFrame300201 without a scene position, nothing applied");
        return {};
    }
    CDeviceSimulator* device = getDeviceSimulator();
    CAudioPresetScene* store = sceneStore(device);
    if (store == nullptr || routingTable(device) == nullptr) {
        return {};
    }
    uint16_t sceneId = 0;
    // When the store has no scene at this position, the command ends without an answer and the
    // connections stay as they are.
    if (!store->getAudioPresetSceneID(position, sceneId)) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, sceneCards(*device, *store, sceneId))) {
        return *refused;
    }
    store->setCurSceneId(sceneId);
    clearAndApply(*this);
    return {};
}

// ---- 300300

CHostToArmFrame300300::CHostToArmFrame300300(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300300::localProcess()
{
    FrameList answers;
    std::string name;
    if (!audiocmd::readText(*this, 14, kHeadLength, "CHostToArmFrame300300 audio presetScene", name, answers)) {
        return answers;
    }
    dumpFrame();
    // The id is two bytes, low byte first: 02 01 is 0x0102, scene 258.
    const uint16_t sceneId = audiocmd::le16(getDataCopiedVector(2, 0), 0);
    spdlog::info("qmd_audio CHostToArmFrame300300 idx is {} name is {}", sceneId, name);
    CAudioPresetScene* store = sceneStore(getDeviceSimulator());
    if (store == nullptr) {
        return answers;
    }
    store->setAudioPresetSceneName(sceneId, name);
    // The setter's result is not looked at, so this worker runs after every rename that got as far
    // as the store.
    audiocmd::runWorker(*this, eAudio_presetSceneModifyOrDel);
    return answers;
}

// ---- 300400

CHostToArmFrame300400::CHostToArmFrame300400(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300400::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kSceneHeadLength, 0);
    dumpFrame();
    const uint16_t sceneId = audiocmd::le16(head, 0);
    spdlog::info("qmd_audio CHostToArmFrame300400 idx is {}", sceneId);
    if (getPayloadLen() < kSceneIdLength) {
        spdlog::error("CHostToArmFrame300400 without a scene id, nothing deleted");
        return {};
    }
    CAudioPresetScene* store = sceneStore(getDeviceSimulator());
    if (store == nullptr) {
        return {};
    }
    store->clearAudioPresetScene(sceneId);
    audiocmd::runWorker(*this, eAudio_presetSceneModifyOrDel);
    return {};
}

// ---- 300500

CHostToArmFrame300500::CHostToArmFrame300500(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300500::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kSceneHeadLength, 0);
    dumpFrame();
    CDeviceSimulator* device = getDeviceSimulator();
    CAudioPresetScene* store = sceneStore(device);
    CAudioSwitchConn* table = routingTable(device);
    if (store == nullptr || table == nullptr) {
        return {};
    }
    const uint16_t sceneId = audiocmd::le16(head, 0);
    spdlog::info("qmd_audio CHostToArmFrame300500 idx is {}", sceneId);
    // Works on a copy of the stored scene: connections, mute and boards are replaced and the rest,
    // such as the name, stays. The store gets the copy back in a single call once all three are
    // filled.
    tagSAudioPresetSceneInfo scene = store->getAudioPresetSceneInfo(sceneId);
    store->setCurSceneId(sceneId);
    scene.conns = audiocmd::snapshotConns(*table, "CHostToArmFrame300500", true);
    scene.oneClickMute = table->getOneClickMute() ? 1 : 0;
    scene.boards = audiocmd::snapshotBoards(*device, "CHostToArmFrame300500", true);
    // The scenes are saved only when the store accepts the overwritten scene. The current scene id
    // has been changed by then in either case.
    if (store->setAudioPresetSceneInfo(sceneId, scene)) {
        // The overwritten scene is on disk within the save thread's ceiling, not only at the next
        // command that happens to save the scenes.
        SStoreParamItem({store}, {}, false).activeSaveThread();
    }
    return {};
}

// ---- 300600

CHostToArmFrame300600::CHostToArmFrame300600(std::string className) : CHostToArmFrame30(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame300600::localProcess()
{
    const std::vector<uint8_t> head = getDataCopiedVector(kHeadLength, 0);
    dumpFrame();
    // The first 12 bytes are not read; the id to move is at 12, the target at 14 and the side flag
    // at 16.
    const uint16_t moved = audiocmd::le16(head, 12);
    const uint16_t target = audiocmd::le16(head, 14);
    const uint8_t flag = head[16];
    spdlog::info("qmd_audio CHostToArmFrame300600 src is {} dst is {} flag is {}", moved, target, flag);
    CAudioPresetScene* store = sceneStore(getDeviceSimulator());
    if (store == nullptr) {
        return {};
    }
    // Every flag value other than AudioInser_Behind counts as front, so the store is only ever
    // given one of the two known values.
    store->insertAudioPresetScene(moved, target, flag == AudioInser_Behind ? AudioInser_Behind : AudioInser_Front);
    audiocmd::runWorker(*this, eAudio_presetSceneModifyOrDel);
    return {};
}
