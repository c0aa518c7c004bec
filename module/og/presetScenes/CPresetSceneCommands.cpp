/*
 * Turns host command frames about presets and scene groups into calls on a screen's
 * COutputGroupPreset and its COgPresetScenesGroup. A handler copies the fixed part of its payload,
 * decodes ids, flags and names from it, looks the screen up and makes the change; pushes to the
 * hosts and queued saves come after the change, so both see the new state. Loading a preset is
 * handed to the worker pool as an event. The only answers built here are refusals of overlong
 * names and short payloads; otherwise the answer list is empty, also for an unknown screen.
 */
#include "module/og/presetScenes/CPresetSceneCommands.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/CDetect0046.h"
#include "module/og/presetScenes/CDetect0047.h"
#include "module/og/presetScenes/CDetect0048.h"
#include "module/og/presetScenes/CDetectSceneGroup.h"
#include "module/og/presetScenes/CLoadPresetSceneEvent.h"
#include "module/og/presetScenes/COgPresetScenesGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/utils/CCharConvert.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

namespace {
// These objects exist for their constructors, which register each frame class under the given text
// before main runs. The text has to match the name the factory is asked for, so a new handler
// needs a line of its own here.
CObjectFactory::Register1<CHostToArmFrame100400> s_register100400("CHostToArmFrame100400");
CObjectFactory::Register1<CHostToArmFrame100500> s_register100500("CHostToArmFrame100500");
CObjectFactory::Register1<CHostToArmFrame100601> s_register100601("CHostToArmFrame100601");
CObjectFactory::Register1<CHostToArmFrame100602> s_register100602("CHostToArmFrame100602");
CObjectFactory::Register1<CHostToArmFrame100603> s_register100603("CHostToArmFrame100603");
CObjectFactory::Register1<CHostToArmFrame100701> s_register100701("CHostToArmFrame100701");
CObjectFactory::Register1<CHostToArmFrame100709> s_register100709("CHostToArmFrame100709");
CObjectFactory::Register1<CHostToArmFrame100702> s_register100702("CHostToArmFrame100702");
CObjectFactory::Register1<CHostToArmFrame100703> s_register100703("CHostToArmFrame100703");
CObjectFactory::Register1<CHostToArmFrame100704> s_register100704("CHostToArmFrame100704");
CObjectFactory::Register1<CHostToArmFrame100705> s_register100705("CHostToArmFrame100705");
CObjectFactory::Register1<CHostToArmFrame10070a> s_register10070a("CHostToArmFrame10070a");
CObjectFactory::Register1<CHostToArmFrame100300> s_register100300("CHostToArmFrame100300");
CObjectFactory::Register1<CHostToArmFrame100710> s_register100710("CHostToArmFrame100710");
CObjectFactory::Register1<CHostToArmFrame100801> s_register100801("CHostToArmFrame100801");
CObjectFactory::Register1<CHostToArmFrame100808> s_register100808("CHostToArmFrame100808");
CObjectFactory::Register1<CHostToArmFrame100802> s_register100802("CHostToArmFrame100802");
CObjectFactory::Register1<CHostToArmFrame100803> s_register100803("CHostToArmFrame100803");
CObjectFactory::Register1<CHostToArmFrame100804> s_register100804("CHostToArmFrame100804");
CObjectFactory::Register1<CHostToArmFrame100805> s_register100805("CHostToArmFrame100805");
CObjectFactory::Register1<CHostToArmFrame100807> s_register100807("CHostToArmFrame100807");
CObjectFactory::Register1<CHostToArmFrame100806> s_register100806("CHostToArmFrame100806");
CObjectFactory::Register1<CHostToArmFrame100200> s_register100200("CHostToArmFrame100200");
CObjectFactory::Register1<CHostToArmFrame100604> s_register100604("CHostToArmFrame100604");

// Counted names longer than this are refused.
constexpr uint32_t kMaxNameLength = 2048;
constexpr uint16_t kStatusNameTooLong = 10;
constexpr std::size_t kPresetNameField = 64;
constexpr std::size_t kGroupNameField = 32;
// The last two of the 8 bytes are reserved and are skipped by sceneEntries, but they still count
// towards the distance between entries.
constexpr std::size_t kSceneEntrySize = 8;
// Bounds the number of values 100604 reads, whatever count the frame names.
constexpr std::size_t kMaxListedValues = 2000;

using Bytes = std::vector<uint8_t>;
using FrameList = CBaseFrame::FrameList;

// Little-endian fields of a copied fixed part; bytes past its end read as 0.
uint16_t u16(const Bytes& bytes, std::size_t at)
{
    // The bytes 0x34 0x12 at `at` give 0x1234.
    return SDetect(bytes.data(), bytes.size()).u16(at);
}
uint32_t u32(const Bytes& bytes, std::size_t at)
{
    return SDetect(bytes.data(), bytes.size()).u32(at);
}

std::shared_ptr<COutputGroup> findScreen(uint8_t id)
{
    // Each step of the chain may be null, and then no screen is found. Callers keep the returned
    // shared pointer for as long as they use the raw preset and group pointers taken from the
    // screen, since the screen owns those objects.
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
    return manager != nullptr ? manager->getOutputGroup(SScreenGroupId(id)) : nullptr;
}

void queueSave(IBaseStoreParam* object)
{
    // The item holds a raw pointer to the object, not a copy of its data. Callers therefore make
    // their change first and queue afterwards.
    SStoreParamItem({object}, {}, false).activeSaveThread();
}

void push(const IDataToHost::PushList& objects)
{
    IDataToHost::pushSharedPtrToHost(objects, UploadMethod_Active);
}

// The text of a fixed name field up to its first NUL (the whole field without one).
std::string fieldText(const Bytes& bytes, std::size_t at, std::size_t size)
{
    std::string text;
    // Two limits apply besides the NUL: the width of the field, and the end of the copied bytes,
    // so a field reaching past the copy gives a shorter text.
    for (std::size_t i = at; i < at + size && i < bytes.size() && bytes[i] != 0; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

// A 64- or 32-byte name field as UTF-8: UTF-8 text as it came, GBK text converted (empty when it
// does not convert).
std::string fieldName(const CHostToArmBaseFrame& frame, const std::string& raw)
{
    return frame.isUtf8() ? raw : CCharConvert::GbkToUtf8(raw);
}

// A counted name of `length` bytes at `offset`, as UTF-8.
std::string countedName(const CHostToArmBaseFrame& frame, uint32_t length, std::size_t offset)
{
    // The length comes from the frame and is not checked here. Callers first refuse anything above
    // kMaxNameLength, which keeps a frame from asking for a copy of up to 4 GB.
    const Bytes bytes = frame.getDataCopiedVector(length, offset);
    return frame.getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
}

FrameList refuseName(CHostToArmBaseFrame& frame, const char* className, uint32_t length)
{
    spdlog::error("{} scene nameLen:{} is too long", className, length);
    FrameList answers;
    // The refusal is an ordinary response frame that carries the name status. When no response can
    // be built the list stays empty instead of holding a null pointer.
    if (auto answer = frame.responseSuccess(static_cast<tagEReturnStatus>(kStatusNameTooLong), 0, nullptr, 0, true)) {
        answers.push_back(answer);
    }
    return answers;
}

void queueLoad(const CHostToArmBaseFrame& frame, uint8_t screen, uint16_t presetId)
{
    // A frame without a wrapper has no interface to report, so the event then gets a default one.
    const tagSInterface from = frame.getFrameWrapper() ? frame.getFrameWrapper()->interface : tagSInterface {
    };
    // The event carries ids rather than object pointers and runs on the pool, so the handler can
    // return before the preset has been loaded.
    auto event =
        std::make_shared<CLoadPresetSceneEvent>(SScreenGroupId(screen), presetId, frame.getSn(), from, nullptr);
    CCenterManager::getInstance()->getWorkerManager()->run(event, EventRunMode_Pool);
}

// The preset push of one screen after a delete, move or flag change.
void pushPresetScene(const CHostToArmBaseFrame& frame, const std::shared_ptr<COutputGroup>& screen)
{
    auto scenes = frame.getSharedPtrUploadObj<CUploadPresetScene>();
    scenes->m_outputGroups = {screen};
    push({scenes});
}

// After a new preset or a changed name: the pairs of the changed preset.
template <class T>
std::shared_ptr<T> pairPush(const CHostToArmBaseFrame& frame, uint8_t screen, uint16_t presetId)
{
    auto object = frame.getSharedPtrUploadObj<T>();
    object->setPushItems({{SScreenGroupId(screen), presetId}});
    return object;
}

void pushNewPreset(const CHostToArmBaseFrame& frame, uint8_t screen, uint16_t presetId)
{
    // A new preset changes the id list as well, so the ids go out together with both name forms
    // and the layers. A rename leaves ids and layers alone and pushes only the two name forms.
    auto ids = frame.getSharedPtrUploadObj<CUpload0046>();
    ids->setOutputGroups({SScreenGroupId(screen)});
    auto names = pairPush<CUpload0047>(frame, screen, presetId);
    auto namesCounted = pairPush<CUpload02b9>(frame, screen, presetId);
    auto layers = pairPush<CUpload0048>(frame, screen, presetId);
    push({ids, names, namesCounted, layers});
}

void pushRenamedPreset(const CHostToArmBaseFrame& frame, uint8_t screen, uint16_t presetId)
{
    push({pairPush<CUpload0047>(frame, screen, presetId), pairPush<CUpload02b9>(frame, screen, presetId)});
}

// The list answers of one screen's groups, filled from the screen as it is now.
void pushGroupLists(const CHostToArmBaseFrame& frame, SScreenGroupId screen)
{
    auto groups = frame.getSharedPtrUploadObj<CUpload004f>();
    groups->setOutputGroups(screen);
    auto groupsCounted = frame.getSharedPtrUploadObj<CUpload03b9>();
    groupsCounted->setOutputGroups(screen);
    push({groups, groupsCounted});
}

// How many of `count` entries of `size` bytes from payload `offset` the frame holds whole. Entries
// past its end would read as zeros: a short frame naming a large count would store that many scenes
// of preset 0.
uint16_t entriesHeld(const CHostToArmBaseFrame& frame, uint16_t count, std::size_t offset, std::size_t size)
{
    const std::size_t length = frame.getPayloadLen();
    // With a payload of 70 bytes, offset 50 and entries of 8 bytes, the room is 20 / 8 = 2, so a
    // count of 5 becomes 2. The comparison comes first because the subtraction is unsigned and
    // would wrap to a huge number for a payload shorter than the offset.
    const std::size_t room = length > offset ? (length - offset) / size : 0;
    return static_cast<uint16_t>(std::min<std::size_t>(count, room));
}

// Scene entries of 8 bytes: preset id, interval, list id, reserved. `count` is what the frame holds.
std::vector<tagSOGPresetSceneGroupSceneInfo> sceneEntries(const CHostToArmBaseFrame& frame, uint16_t count,
                                                          std::size_t offset)
{
    // The product is computed as size_t, so even a count of 65535 does not overflow. Entry 2
    // starts at byte 16, with its preset id at 16, its interval at 18 and its list id at 20.
    const Bytes bytes = frame.getDataCopiedVector(kSceneEntrySize * count, offset);
    std::vector<tagSOGPresetSceneGroupSceneInfo> scenes;
    scenes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kSceneEntrySize;
        tagSOGPresetSceneGroupSceneInfo scene;
        scene.presetSceneId = u16(bytes, at);
        scene.interval = u16(bytes, at + 2);
        scene.listId = u16(bytes, at + 4);
        scenes.push_back(scene);
    }
    return scenes;
}

// 100801 and 100808 after decoding: a new group with the name and the scenes.
void newGroup(const CHostToArmBaseFrame& frame, const char* className, uint8_t screenId, const std::string& name,
              const std::vector<tagSOGPresetSceneGroupSceneInfo>& scenes)
{
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return;
    }
    COgPresetScenesGroup* groups = screen->getPreset()->getOgPresetScenesGroup();
    uint16_t id = 0;
    // The call fills in the id that all the following calls use. When no group can be made, the
    // command ends without a push or a save.
    if (!groups->NewPresetSceneGroup(id, false)) {
        return;
    }
    bool changed = groups->SetOGPresetSceneGroupName(id, name, false);
    // The group is read back only for the log line, which shows the name as it was stored rather
    // than as it was sent.
    tagSOGPresetSceneGroup stored;
    groups->GetOGPresetSceneGroup(id, stored);
    spdlog::info("{} SetOGPresetSceneGroupName sceneGroupId{} stOGSceneGroupName{} bChange{}", className, id,
                 stored.name.name, changed);
    // The call has to stand left of the ||. The other way round, a name that had already changed
    // would short-circuit the expression and the scenes would never be stored.
    changed = groups->SetOGPresetSceneGroupPresetScenes(id, scenes, false) || changed;
    if (!changed) {
        return;
    }
    const SScreenGroupId sid(screenId);
    auto count = frame.getSharedPtrUploadObj<CUpload0045>();
    count->setOutputGroups({sid});
    // One copy of the groups feeds both list pushes, so the two report the same state even if the
    // groups change in between.
    const std::vector<tagSOGPresetSceneGroup> all = groups->GetOGPresetSceneGroups();
    auto list = frame.getSharedPtrUploadObj<CUpload004f>();
    list->setPushParam(sid, all);
    auto listCounted = frame.getSharedPtrUploadObj<CUpload03b9>();
    listCounted->setPushParam(sid, all);
    push({count, list, listCounted});
    queueSave(groups);
}

// 100805 and 100807 after decoding.
void renameGroup(const CHostToArmBaseFrame& frame, uint8_t screenId, uint16_t groupId, const std::string& name)
{
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return;
    }
    COgPresetScenesGroup* groups = screen->getPreset()->getOgPresetScenesGroup();
    // When the name is not taken over, hosts get no push and nothing is queued for saving.
    if (!groups->SetOGPresetSceneGroupName(groupId, name, false)) {
        return;
    }
    pushGroupLists(frame, SScreenGroupId(screenId));
    queueSave(groups);
}
}  // namespace

// ---- Presets

CBaseFrame::FrameList CHostToArmFrame100200::localProcess()
{
    // A load that arrives while another is at work is dropped without an answer; it is not kept
    // for later.
    if (CLoadPresetSceneEvent::isWorking()) {
        return {};
    }
    // Byte 0 is the screen and bytes 1 and 2 are the preset id: 02 05 01 means screen 2 and preset
    // 0x0105, which is 261.
    const Bytes fixed = getDataCopiedVector(3, 0);
    dumpFrame();
    const uint8_t screen = fixed[0];
    const uint16_t id = u16(fixed, 1);
    spdlog::info("CHostToArmFrame100200 groupIdx={}, presetSceneIdx={}", screen, id);
    // Only the screen is checked here. The preset id goes to the event as it came.
    if (findScreen(screen) == nullptr) {
        return {};
    }
    queueLoad(*this, screen, id);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100703::localProcess()
{
    // As in 100200, a load that comes during another load is dropped.
    if (CLoadPresetSceneEvent::isWorking()) {
        return {};
    }
    const Bytes fixed = getDataCopiedVector(3, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    // This is a position in the hosts' order, not a preset id. Moving presets changes positions
    // but not ids, so the value is checked as a position and translated before the load is queued.
    const uint16_t index = u16(fixed, 1);
    spdlog::info("CHostToArmFrame100703 groupIdx={},presetSceneIdx = {}", screenId, index);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->presetSceneIdxExist(index)) {
        return {};
    }
    queueLoad(*this, screenId, static_cast<uint16_t>(screen->getPreset()->transPresetSceneIdxToId(index)));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100300::localProcess()
{
    // 71 bytes are 7 of header plus the 64-byte name field. Bytes 3 to 6 are not used.
    const Bytes fixed = getDataCopiedVector(71, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t id = u16(fixed, 1);
    const std::string raw = fieldText(fixed, 7, kPresetNameField);
    spdlog::info("CHostToArmFrame100300 groupIdx={}, name={}", screenId, raw);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    // The name is converted to UTF-8 before it is stored. The null check has to come first,
    // because the || then skips the call on a missing screen.
    if (screen == nullptr || !screen->getPreset()->setPresetSceneName(id, fieldName(*this, raw))) {
        return {};
    }
    pushRenamedPreset(*this, screenId, id);
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100710::localProcess()
{
    // The layout differs from 100300: the preset id is at byte 4, the name length at byte 6, and
    // the name starts at byte 10, right after the fixed part.
    const Bytes fixed = getDataCopiedVector(10, 0);
    const uint32_t length = u32(fixed, 6);
    // Tested before the name is copied. A length of 2048 still passes and 2049 is refused.
    if (length > kMaxNameLength) {
        return refuseName(*this, "CHostToArmFrame100710", length);
    }
    const std::string name = countedName(*this, length, 10);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t id = u16(fixed, 4);
    spdlog::info("CHostToArmFrame100710 groupIdx={}, name={}", screenId, name);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->setPresetSceneName(id, name)) {
        return {};
    }
    pushRenamedPreset(*this, screenId, id);
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100400::localProcess()
{
    // Screen and preset id: a shorter frame read as zeros would delete preset 0 of screen 0.
    if (getPayloadLen() < 3) {
        return refuseShortPayload(3);
    }
    const Bytes fixed = getDataCopiedVector(3, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t id = u16(fixed, 1);
    spdlog::info("groupIdx={}, presetSceneId={}", screenId, id);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->deletePresetScene(id)) {
        return {};
    }
    // Scene groups refer to presets by id, so they are checked against the deleted id once the
    // store has let it go.
    screen->getPreset()->getOgPresetScenesGroup()->checkOGSceneGroupValid(id);
    pushPresetScene(*this, screen);
    // Queuing the store is enough to cover the groups too, because its saveParam also writes the
    // scene groups.
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100500::localProcess()
{
    const Bytes fixed = getDataCopiedVector(4, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t id = u16(fixed, 1);
    // The flag is passed on as a byte. When the preset is loaded, loadPresetScene tests the stored
    // value against 0 to decide whether colour and brightness are applied.
    const uint8_t flag = fixed[3];
    spdlog::info("CHostToArmFrame100500 groupIdx={}, presetSceneIdx={},enable={}", screenId, id, flag);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->setLoadColorAndBrightParam(id, flag)) {
        return {};
    }
    pushPresetScene(*this, screen);
    queueSave(screen->getPreset());
    return {};
}

// What 100601 to 100604 are to control is not settled: they are decoded, logged and change nothing.
CBaseFrame::FrameList CHostToArmFrame100601::localProcess()
{
    const Bytes fixed = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("groupIdx={}, mode={}", fixed[0], fixed[1]);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100602::localProcess()
{
    const Bytes fixed = getDataCopiedVector(2, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame100602 groupIdx={}, enable={}", fixed[0], fixed[1]);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100603::localProcess()
{
    // The interval here is a four-byte value at byte 1, which makes 5 bytes in all; the intervals
    // in scene entries have two bytes.
    const Bytes fixed = getDataCopiedVector(5, 0);
    dumpFrame();
    spdlog::info("CHostToArmFrame100603 groupIdx={}, interval={}", fixed[0], u32(fixed, 1));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100604::localProcess()
{
    const Bytes fixed = getDataCopiedVector(3 + 2 * kMaxListedValues, 0);
    dumpFrame();
    const uint16_t count = u16(fixed, 1);
    spdlog::info("CHostToArmFrame100604 groupIdx={}, cnt={}", fixed[0], count);
    if (findScreen(fixed[0]) == nullptr) {
        return {};
    }
    std::vector<uint16_t> values;
    // A count above 2000 is cut to 2000. The last value then starts at byte 3 + 2 * 1999 = 4001
    // and still lies within the 4003 bytes copied above.
    for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxListedValues); ++i) {
        values.push_back(u16(fixed, 3 + 2 * i));
    }
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100701::localProcess()
{
    // 69 bytes are 5 of header plus the 64-byte name field. Bytes 2 to 4 are not used.
    const Bytes fixed = getDataCopiedVector(69, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint8_t flag = fixed[1];
    spdlog::info("CHostToArmFrame100701 groupIdx={}, loadColorAndBrightParam={}", screenId, flag);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    uint16_t id = 0;
    // savePresetScene chooses the id and returns it through `id`, which the pushes below need. For
    // a missing screen the || skips the call.
    if (screen == nullptr ||
        !screen->getPreset()->savePresetScene(fieldName(*this, fieldText(fixed, 5, kPresetNameField)), flag, id)) {
        return {};
    }
    pushNewPreset(*this, screenId, id);
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100709::localProcess()
{
    // The flag is at byte 8, not at byte 1 as in 100701. The name length is at byte 12 and the
    // name follows at byte 16.
    const Bytes fixed = getDataCopiedVector(16, 0);
    const uint32_t length = u32(fixed, 12);
    if (length > kMaxNameLength) {
        return refuseName(*this, "CHostToArmFrame100709", length);
    }
    const std::string name = countedName(*this, length, 16);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint8_t flag = fixed[8];
    spdlog::info("CHostToArmFrame100709 groupIdx={}, loadColorAndBrightParam={}", screenId, flag);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    uint16_t id = 0;
    if (screen == nullptr || !screen->getPreset()->savePresetScene(name, flag, id)) {
        return {};
    }
    pushNewPreset(*this, screenId, id);
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100702::localProcess()
{
    const Bytes fixed = getDataCopiedVector(6, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    // The moved preset comes first in the frame and the target second. With the order 4, 7, 9,
    // moving 4 to target 9 gives 7, 9, 4 for flag 1 and 7, 4, 9 for flag 0.
    const uint16_t moved = u16(fixed, 1);
    const uint16_t target = u16(fixed, 3);
    const uint8_t flag = fixed[5];
    spdlog::info("CHostToArmFrame100702 groupIdx={}, dest={},src={}, flag={}", screenId, target, moved, flag);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->insertPresetScene(moved, target, flag)) {
        return {};
    }
    pushPresetScene(*this, screen);
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100704::localProcess()
{
    // A frame that cannot name its screen and count must not delete anything: read as zeros it
    // would name screen 0.
    if (getPayloadLen() < 3) {
        return refuseShortPayload(3);
    }
    const Bytes fixed = getDataCopiedVector(3, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t count = u16(fixed, 1);
    // Only the ids the frame holds: ids past its end would read as 0 and delete preset 0.
    const uint16_t held = static_cast<uint16_t>(std::min<std::size_t>(count, (getPayloadLen() - 3) / 2));
    spdlog::info("CHostToArmFrame100704 groupIdx={},deletePresetSceneCnt = {}", screenId, held);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return {};
    }
    const Bytes list = getDataCopiedVector(2 * static_cast<std::size_t>(held), 3);
    std::vector<uint16_t> ids;
    for (std::size_t i = 0; i < held; ++i) {
        ids.push_back(u16(list, 2 * i));
        spdlog::info("CHostToArmFrame100704 pDeletePresetId{}", ids.back());
    }
    // All ids go to the store in one call. When it returns false, the groups are left unchecked
    // and nothing is pushed or saved.
    if (!screen->getPreset()->deleteMultiPresetScene(ids)) {
        return {};
    }
    screen->getPreset()->getOgPresetScenesGroup()->checkOGSceneGroupValid(ids);
    // Both the id list and the group list go out, since the groups were checked against the
    // deleted ids just before.
    auto presetIds = getSharedPtrUploadObj<CUpload0046>();
    presetIds->setOutputGroups({screen->getOutputGroupIdx()});
    auto groups = getSharedPtrUploadObj<CUpload03b9>();
    groups->setOutputGroups(screen->getOutputGroupIdx());
    push({presetIds, groups});
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100705::localProcess()
{
    const Bytes fixed = getDataCopiedVector(4, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t id = u16(fixed, 1);
    const uint8_t flag = fixed[3];
    spdlog::info("groupIdx={}, replacedPresetSceneId={},isLoadColorAndLight={}", screenId, id, flag);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return {};
    }
    // Push and save follow for any existing screen, whatever the flag call returns, because its
    // result says nothing about the snapshot replaced here.
    screen->getPreset()->replacePresetScene(id);
    screen->getPreset()->setLoadColorAndBrightParam(id, flag);
    push({pairPush<CUpload0048>(*this, screenId, id)});
    queueSave(screen->getPreset());
    return {};
}

CBaseFrame::FrameList CHostToArmFrame10070a::localProcess()
{
    // The command empties the screen's presets: a record it does not hold whole names nothing.
    if (getPayloadLen() < sizeof(SSavePresetSceneMultiData)) {
        return refuseShortPayload(sizeof(SSavePresetSceneMultiData));
    }
    const Bytes record = getDataCopiedVector(sizeof(SSavePresetSceneMultiData), 0);
    const uint8_t screenId = record[0];
    const uint8_t flag = record[8];
    const uint32_t count = u32(record, 12);
    spdlog::info("CHostToArmFrame10070a groupIdx={},savePresetCnt={}", screenId, count);
    // Ids run from 0 to 1999; a count of 0 would only wipe every preset.
    if (count == 0 || count > COutputGroupPreset::kMaxPresetId) {
        spdlog::error("CHostToArmFrame10070a savePresetCnt {} outside 1 to {}", count,
                      COutputGroupPreset::kMaxPresetId);
        return {};
    }
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr || !screen->getPreset()->savePresetScene(flag, count)) {
        return {};
    }
    // The push names the presets just made: the first of them become the upload window.
    COutputGroupPreset* store = screen->getPreset();
    // The window has to be filled before setPushParam, which keeps at most 20 of its presets:
    // after saving 300 presets the push names no more than 20.
    store->setUploadPresetSceneInfos(store->getVaildPresetSceneInfos());
    auto added = getSharedPtrUploadObj<CUploadPresetScene_add>();
    added->setPushParam({screen});
    push({added});
    queueSave(store);
    return {};
}

// ---- Scene groups

CBaseFrame::FrameList CHostToArmFrame100801::localProcess()
{
    // The name field covers bytes 4 to 35, the scene count is at byte 44 and the entries start at
    // byte 50. A payload of 74 bytes therefore holds (74 - 50) / 8 = 3 scenes, and a larger count
    // is cut to 3.
    const Bytes fixed = getDataCopiedVector(50, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const std::string raw = fieldText(fixed, 4, kGroupNameField);
    const uint16_t count = entriesHeld(*this, u16(fixed, 44), 50, kSceneEntrySize);
    spdlog::info("CHostToArmFrame100801 groupIdx={},presetSceneNum = {} name:{}", screenId, count, raw);
    newGroup(*this, "CHostToArmFrame100801", screenId, fieldName(*this, raw), sceneEntries(*this, count, 50));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100808::localProcess()
{
    const Bytes fixed = getDataCopiedVector(8, 0);
    const uint32_t length = u32(fixed, 4);
    if (length > kMaxNameLength) {
        return refuseName(*this, "CHostToArmFrame100808", length);
    }
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const std::string name = countedName(*this, length, 8);
    // Everything after the name shifts with its length. For a length of 5 the name covers bytes 8
    // to 12, the scene count is at byte 21 and the entries start at byte 27. The sums cannot
    // overflow, because the length is at most 2048 here.
    const Bytes after = getDataCopiedVector(6, 16 + length);
    const uint16_t count = entriesHeld(*this, u16(after, 0), 22 + static_cast<std::size_t>(length), kSceneEntrySize);
    spdlog::info("CHostToArmFrame100808 groupIdx={},presetSceneNum = {} name:{}", screenId, count, name);
    newGroup(*this, "CHostToArmFrame100808", screenId, name, sceneEntries(*this, count, 22 + length));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100802::localProcess()
{
    // Up to the group id: read as zeros a shorter frame would delete group 0 of screen 0.
    if (getPayloadLen() < 6) {
        return refuseShortPayload(6);
    }
    const Bytes fixed = getDataCopiedVector(6, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    spdlog::info("CHostToArmFrame100802 groupIdx={},sceneGroupId = {}", screenId, groupId);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return {};
    }
    COgPresetScenesGroup* groups = screen->getPreset()->getOgPresetScenesGroup();
    groups->DeletePresetSceneGroup(groupId);
    // With the last group gone there is nothing left to play, so the playback thread is closed as
    // well. The test runs after the deletion, so it sees the groups that remain.
    if (groups->GetVectorOGPresetSceneGroup().empty()) {
        groups->closeCyclicallyThread(ThreadOpt_NoWait);
    }
    // Only the number of groups is pushed here, not the group lists.
    auto count = getSharedPtrUploadObj<CUpload0045>();
    count->setOutputGroups({SScreenGroupId(screenId)});
    push({count});
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100803::localProcess()
{
    const Bytes fixed = getDataCopiedVector(7, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    const uint8_t enable = fixed[6];
    spdlog::info("CHostToArmFrame100803 groupIdx={}, sceneGroupId={}, enable={}", screenId, groupId, enable);
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return {};
    }
    COgPresetScenesGroup* groups = screen->getPreset()->getOgPresetScenesGroup();
    // The playback state is pushed after this call, so hosts are told the state that follows from
    // the request.
    groups->EnableLoadOGPresetSceneGroupCyclically(groupId, enable, false);
    auto playback = getSharedPtrUploadObj<CUpload005a>();
    playback->setOutputGroups({SScreenGroupId(screenId)});
    push({playback});
    queueSave(groups);
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100804::localProcess()
{
    const Bytes fixed = getDataCopiedVector(8, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    constexpr std::size_t kEntry = 10;
    // Entries past the frame's end would all set position 0 to preset 0.
    const uint16_t count = entriesHeld(*this, u16(fixed, 6), 8, kEntry);
    // An entry has 10 bytes: position, preset id, interval and list id of two bytes each, then two
    // bytes that are not read. A payload of 38 bytes holds (38 - 8) / 10 = 3 entries.
    const Bytes list = getDataCopiedVector(kEntry * count, 8);
    std::map<uint16_t, tagSOGPresetSceneGroupSceneInfo> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kEntry;
        tagSOGPresetSceneGroupSceneInfo scene;
        scene.presetSceneId = u16(list, at + 2);
        scene.interval = u16(list, at + 4);
        scene.listId = u16(list, at + 6);
        // The map is keyed by the position in the group, so a repeated position keeps its last
        // entry: position 2 with preset 5 and then position 2 with preset 8 leaves preset 8.
        entries[u16(list, at)] = scene;
    }
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr ||
        !screen->getPreset()->getOgPresetScenesGroup()->setPersetSceneTime(groupId, entries, false)) {
        return {};
    }
    pushGroupLists(*this, SScreenGroupId(screenId));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100805::localProcess()
{
    // 38 bytes are 6 of header plus the 32-byte name field.
    const Bytes fixed = getDataCopiedVector(38, 0);
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    spdlog::info("CHostToArmFrame100805 groupIdx={}, sceneGroupId={}", screenId, groupId);
    const std::string raw = fieldText(fixed, 6, kGroupNameField);
    // GBK text goes through SafeGbkToUtf8 here, while fieldName uses GbkToUtf8. They are separate
    // converters, so putting fieldName here could change the stored name.
    renameGroup(*this, screenId, groupId, isUtf8() ? raw : CCharConvert::SafeGbkToUtf8(raw));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100807::localProcess()
{
    // The group id is at byte 4, the name length at byte 6 and the name at byte 10. The length is
    // tested before the name is copied.
    const Bytes fixed = getDataCopiedVector(10, 0);
    const uint32_t length = u32(fixed, 6);
    if (length > kMaxNameLength) {
        return refuseName(*this, "CHostToArmFrame100807", length);
    }
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    spdlog::info("CHostToArmFrame100807 groupIdx={}, sceneGroupId={}", screenId, groupId);
    renameGroup(*this, screenId, groupId, countedName(*this, length, 10));
    return {};
}

CBaseFrame::FrameList CHostToArmFrame100806::localProcess()
{
    // Up to the scene count: a frame without it would read a count of 0 and empty the group.
    if (getPayloadLen() < 8) {
        return refuseShortPayload(8);
    }
    // 12 bytes are copied although 8 are enough for an empty list. Bytes 8 to 11 stand between the
    // count and the first entry and are not read.
    const Bytes fixed = getDataCopiedVector(12, 0);
    // The list replaces the group's whole list: a frame cut before its last entry would leave the
    // group with part of it (with none, an empty group). An empty list ends with its count.
    const uint16_t count = u16(fixed, 6);
    // A count of 3 needs 12 + 3 * 8 = 36 bytes, so 35 bytes are refused. Unlike 100801, which cuts
    // the count to what the frame holds, this command takes the list whole or not at all.
    const std::size_t whole = count == 0 ? 8 : 12 + std::size_t{count} * kSceneEntrySize;
    if (getPayloadLen() < whole) {
        return refuseShortPayload(whole);
    }
    dumpFrame();
    const uint8_t screenId = fixed[0];
    const uint16_t groupId = u16(fixed, 4);
    spdlog::info("CHostToArmFrame100806 groupIdx={}, sceneGroupId={}, presetSceneNum={}", screenId, groupId, count);
    // The count needs no cutting here, because the length check above has shown that every entry
    // is in the frame.
    const std::vector<tagSOGPresetSceneGroupSceneInfo> scenes = sceneEntries(*this, count, 12);
    for (const tagSOGPresetSceneGroupSceneInfo& scene : scenes) {
        spdlog::info("CHostToArmFrame100806 sceneid:{}, listid:{}, interval:{}", scene.presetSceneId, scene.listId,
                     scene.interval);
    }
    const std::shared_ptr<COutputGroup> screen = findScreen(screenId);
    if (screen == nullptr) {
        return {};
    }
    COgPresetScenesGroup* groups = screen->getPreset()->getOgPresetScenesGroup();
    // When the group does not take the list, hosts get no push and nothing is queued for saving.
    if (!groups->SetOGPresetSceneGroupPresetScenes(groupId, scenes, false)) {
        return {};
    }
    pushGroupLists(*this, SScreenGroupId(screenId));
    queueSave(groups);
    return {};
}
