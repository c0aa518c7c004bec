/*
 * Builds the answers that report the scene groups of screens. Each doDetect writes a head, appends
 * entries at a running offset and finally enters the total length in bytes 6 and 7; byte 12 holds
 * the entry count. The two list answers get their groups from the virtual getPresetSceneGroups:
 * the base reads the ids from the query, while the push twins return what was stored in them, so
 * both share one layout routine. The groups are copies, so an answer is written without holding on
 * to the store.
 */
#include "module/og/presetScenes/CDetectSceneGroup.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/presetScenes/PresetAnswerSupport.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>

namespace {
// These static objects register each class under its name during static initialization, before the
// factory is asked for it.
CObjectFactory::Register1<CDetect0045> s_registerDetect0045("CDetect0045");
CObjectFactory::Register1<CUpload0045> s_registerUpload0045("CUpload0045");
CObjectFactory::Register1<CDetect004f> s_registerDetect004f("CDetect004f");
CObjectFactory::Register1<CDetect03b9> s_registerDetect03b9("CDetect03b9");
CObjectFactory::Register1<CUpload004f> s_registerUpload004f("CUpload004f");
CObjectFactory::Register1<CUpload03b9> s_registerUpload03b9("CUpload03b9");
CObjectFactory::Register1<CDetect005a> s_registerDetect005a("CDetect005a");
CObjectFactory::Register1<CUpload005a> s_registerUpload005a("CUpload005a");

// Gives null when the screen has no preset store, so callers need one check for both a missing
// store and missing groups.
COgPresetScenesGroup* sceneGroupsOf(COutputGroup& screen)
{
    COutputGroupPreset* store = screen.getPreset();
    return store != nullptr ? store->getOgPresetScenesGroup() : nullptr;
}

// Header of the list answers: magic, id; the screen id in byte 15.
bool writeListHead(CAbsDetect& answer, uint16_t answerId, uint8_t screen)
{
    // Nothing is written unless the whole head fits. The total length and the entry count are left
    // to the caller, who knows them only at the end.
    if (answer.safeGetCastData(0, CDetectOutputGroup::kHeadLength) == nullptr) {
        return false;
    }
    answer.putU32(0, CDetectOutputGroup::kMagic);
    answer.putU16(4, answerId);
    answer.putU8(15, screen);
    return true;
}

// The scene entry of both list answers: preset id, interval, list id (not the stored order).
void putSceneEntry(CAbsDetect& answer, std::size_t at, const tagSOGPresetSceneGroupSceneInfo& scene)
{
    // Fills bytes 0 to 5 of an 8-byte entry and leaves the last two as they are. The caller must
    // have checked that the entry fits.
    answer.putU16(at, scene.presetSceneId);
    answer.putU16(at + 2, scene.interval);
    answer.putU16(at + 4, scene.listId);
}
}  // namespace

// ---- 0x0045

CDetect0045::CDetect0045(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0045::doDetect()
{
    spdlog::debug("qmd:CDetect0045 ..屏幕分组场景组数量");
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        COgPresetScenesGroup* groups = screen != nullptr ? sceneGroupsOf(*screen) : nullptr;
        // A screen without a group store gets no entry at all, so the count in byte 12 can be
        // lower than the number of screens asked for.
        if (groups == nullptr) {
            continue;
        }
        uint32_t number = 0;
        std::vector<uint32_t> ids;
        groups->GetOGPresetSceneGroupNumAndIds(number, ids);
        // One byte of screen id, the number of ids at bytes 7 and 8, then two bytes per id from
        // byte 9: 3 ids make an entry of 15 bytes.
        const std::size_t size = 9 + 2 * ids.size();
        // The entry count is one byte: the answer ends where it is full.
        if (count == UINT8_MAX || o + size > getCapacity()) {
            break;
        }
        putU8(o, screen->getOutputGroupIdx().getValue());
        putU16(o + 7, static_cast<uint16_t>(ids.size()));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            putU16(o + 9 + 2 * i, static_cast<uint16_t>(ids[i]));
        }
        o += size;
        ++count;
    }
    // Both values are known only after the loop, since screens may have been skipped or cut off.
    putU16(6, static_cast<uint16_t>(o));
    putU8(12, count);
    return static_cast<uint32_t>(o);
}

// ---- The list answers

bool CDetectSceneGroupList::getPresetSceneGroups(SScreenGroupId& screen, std::vector<tagSOGPresetSceneGroup>& groups)
{
    // The output is emptied first, so the early returns below leave an empty list and not the
    // caller's old groups.
    groups.clear();
    const SDetect* request = getDetectData();
    // Without a query the result is screen 0 with no groups. This is still a success, and the
    // caller sends a head with count 0.
    if (request == nullptr) {
        screen = SScreenGroupId(0);
        return true;
    }
    screen = SScreenGroupId(request->u8(kScreenOffset));
    const std::shared_ptr<COutputGroup> found = presetanswer::findScreen(screen);
    COgPresetScenesGroup* store = found != nullptr ? sceneGroupsOf(*found) : nullptr;
    if (store == nullptr) {
        return true;
    }
    const std::size_t count = request->u16(kCountOffset);
    // The ids must really be present: with a count of 5 but only two ids in the query, the check
    // of bytes 28 and 29 fails at i = 2 and the loop ends.
    for (std::size_t i = 0; i < count && request->has(kIdsOffset + 2 * i, 2); ++i) {
        const uint16_t id = request->u16(kIdsOffset + 2 * i);
        tagSOGPresetSceneGroup group;
        const bool ret = store->GetOGPresetSceneGroup(id, group);
        spdlog::info("CDetect004f::getPresetSceneGroups sceneGroupIdx:{} ret{}", id, ret);
        // An unknown id is dropped silently, while an id asked for twice is reported twice. The
        // receiver has to match groups by id, not by position in its query.
        if (ret) {
            groups.push_back(std::move(group));
        }
    }
    return true;
}

// ---- 0x004F

CDetect004f::CDetect004f(std::string className) : CDetectSceneGroupList(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect004f::doDetect()
{
    spdlog::info("CDetect004f::doDetect");
    SScreenGroupId screen;
    std::vector<tagSOGPresetSceneGroup> groups;
    getPresetSceneGroups(screen, groups);
    spdlog::info("CDetect004f::doDetect ");
    if (!writeListHead(*this, kAnswerId, screen.getValue())) {
        logRecordError("head", 0);
        return 0;
    }
    // Tells the receiver the size of one scene entry.
    putU32(8, kSceneEntrySize);
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const tagSOGPresetSceneGroup& group : groups) {
        // Stops at 255 groups, because the count goes into one byte, or when the next 50-byte
        // block does not fit.
        if (count == UINT8_MAX || safeGetCastData(o, kGroupBlockSize) == nullptr) {
            break;
        }
        const std::size_t block = o;
        putU8(block, screen.getValue());
        putU16(block + 1, group.id);
        // A longer name is cut to the 32-byte field at block bytes 12 to 43. The cut counts bytes,
        // so it can split a multi-byte character, and a name of 32 bytes or more leaves no room
        // for a terminator.
        const std::size_t nameBytes = std::min(group.name.name.size(), kNameFieldSize);
        putBytes(block + 12, reinterpret_cast<const uint8_t*>(group.name.name.data()), nameBytes);
        o += kGroupBlockSize;
        uint16_t scenes = 0;
        for (const tagSOGPresetSceneGroupSceneInfo& scene : group.scenes) {
            // When entries run out of room the group stays in the answer with a shortened list.
            // The next group then ends the outer loop, as its block needs more space than one
            // entry.
            if (scenes == UINT16_MAX || safeGetCastData(o, kSceneEntrySize) == nullptr) {
                break;
            }
            putSceneEntry(*this, o, scene);
            o += kSceneEntrySize;
            ++scenes;
        }
        spdlog::info("CDetect004f::doDetect sceneGroupId:{},sceneNum:{},name:{}", group.id, scenes, group.name.name);
        // Entered after the loop so that it matches the entries written. A group with 3 scenes
        // takes 50 + 3 * 8 = 74 bytes, so after a first block at 32 the next starts at 106.
        putU16(block + 48, scenes);
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

// ---- 0x03B9

CDetect03b9::CDetect03b9(std::string className) : CDetectSceneGroupList(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect03b9::doDetect()
{
    spdlog::info("CDetect03b9 {}", typeid(*this).name());
    SScreenGroupId screen;
    std::vector<tagSOGPresetSceneGroup> groups;
    getPresetSceneGroups(screen, groups);
    if (!writeListHead(*this, kAnswerId, screen.getValue())) {
        logRecordError("head", 0);
        return 0;
    }
    std::size_t o = kHeadLength;
    spdlog::info("CDetect03b9 answerLen:{}, group id:{}, presetSceneGrpCount:{}", o, screen.getValue(), groups.size());
    uint8_t count = 0;
    for (const tagSOGPresetSceneGroup& group : groups) {
        if (count == UINT8_MAX) {
            break;
        }
        if (o + kRecordHeaderSize > getCapacity() || safeGetCastData(o, kRecordHeaderSize) == nullptr) {
            spdlog::info("CDetect03b9  scene group maxLen:{}, answerLen:{}", getCapacity(), o + kRecordHeaderSize);
            break;
        }
        const std::size_t record = o;
        const std::string& name = group.name.name;
        // The record starts with a 4-byte length that is filled in last, because the number of
        // entries that fit is not known yet.
        putU8(record + 4, screen.getValue());
        putU16(record + 5, group.id);
        // The name is sent uncut, so its length in bytes tells the receiver where the scene-list
        // header begins.
        putU32(record + 16, static_cast<uint32_t>(name.size()));
        o += kRecordHeaderSize;
        // An empty name needs no room, so the space check is made only for a name with bytes in
        // it.
        if (!name.empty() && safeGetCastData(o, name.size()) == nullptr) {
            spdlog::error("CDetect03b9 pSceneNameStr is nullptr");
            break;
        }
        putBytes(o, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        o += name.size();
        spdlog::info("CDetect03b9  scene group nameLen:{}, nameStr:{}", name.size(), name);
        if (safeGetCastData(o, kSceneListHeaderSize) == nullptr) {
            spdlog::info("CDetect03b9  scene group maxLen:{}, answerLen:{}", getCapacity(), o + kSceneListHeaderSize);
            break;
        }
        // The scene-list header: its length after this field, then the scene count at byte 10 and
        // the entry size at byte 12 of the header.
        putU32(o, 12);
        putU16(o + 10, static_cast<uint16_t>(group.scenes.size()));
        putU32(o + 12, kSceneEntrySize);
        o += kSceneListHeaderSize;
        std::size_t written = 0;
        for (const tagSOGPresetSceneGroupSceneInfo& scene : group.scenes) {
            if (safeGetCastData(o, kSceneEntrySize) == nullptr) {
                spdlog::info("CDetect03b9  scene group maxLen:{}, answerLen:{}", getCapacity(), o + kSceneEntrySize);
                break;
            }
            putSceneEntry(*this, o, scene);
            o += kSceneEntrySize;
            ++written;
        }
        // Counts what follows the length field itself: the other 16 header bytes, the name, the
        // 16-byte list header and the entries. A 5-byte name with 2 scenes gives 16 + 5 + 16 + 16
        // = 53, and the whole record is 57 bytes.
        putU32(record, static_cast<uint32_t>(16 + name.size() + 16 + kSceneEntrySize * written));
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("CDetect03b9 answerLen:{}", o);
    return static_cast<uint32_t>(o);
}

// ---- 0x005A

CDetect005a::CDetect005a(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect005a::doDetect()
{
    spdlog::debug("qmd:detect5a ... 屏幕分组场景组轮询信息");
    const std::vector<std::shared_ptr<COutputGroup>> screens = targetScreens();
    // Limits the number before it is narrowed to one byte for the head and for byte 12.
    const std::size_t number = std::min(screens.size(), kMaxQueriedScreens);
    // Here the entry size is fixed, so the length of the data behind the head is known in advance:
    // 3 screens give 48.
    if (!writeHead(kAnswerId, static_cast<uint32_t>(kEntrySize * static_cast<uint8_t>(number)))) {
        return 0;
    }
    putU8(12, static_cast<uint8_t>(number));
    std::size_t o = kHeadLength;
    for (std::size_t i = 0; i < number; ++i) {
        // At most 93 screens are read from a query, so 32 + 16 * 93 bytes fit the smallest buffer;
        // a write past a smaller one is refused by safeGetCastData.
        COutputGroup& screen = *screens[i];
        putU8(o, screen.getOutputGroupIdx().getValue());
        COgPresetScenesGroup* store = sceneGroupsOf(screen);
        // A screen without a store is treated like one without groups: its entry stays in place
        // with only the screen id written, so the count in byte 12 remains right.
        const std::vector<tagSOGPresetSceneGroup> groups =
            store != nullptr ? store->GetOGPresetSceneGroups() : std::vector<tagSOGPresetSceneGroup>{};
        if (!groups.empty()) {
            // The first group with a flag set wins. If none has one, the last group is shown with
            // flag 0, and std::prev is valid because the list is not empty here.
            auto shown = std::find_if(groups.begin(), groups.end(),
                                      [](const tagSOGPresetSceneGroup& group) { return group.cyclicFlag != 0; });
            if (shown == groups.end()) {
                shown = std::prev(groups.end());
            }
            putU8(o + 1, shown->cyclicFlag);
            putU16(o + 2, shown->id);
            putU16(o + 4, shown->curPosition);
            putU16(o + 6, shown->curPresetSceneId);
        }
        // The step is always 16 bytes although only the first 8 are written, which keeps the
        // entries at fixed positions.
        o += kEntrySize;
    }
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

// ---- Twins

template <class Detect>
void CUploadSceneGroupList<Detect>::setOutputGroups(SScreenGroupId screen)
{
    m_screen = screen;
    const std::shared_ptr<COutputGroup> found = presetanswer::findScreen(screen);
    // The groups are copied at this moment, so the push reports this snapshot even if the store
    // changes before the push is filled.
    if (COgPresetScenesGroup* store = found != nullptr ? sceneGroupsOf(*found) : nullptr) {
        m_groups = store->GetOGPresetSceneGroups();
    }
}

// The body of setOutputGroups is in this source file, so both variants must be instantiated here
// for other sources to link. A further list answer needs its own line.
template class CUploadSceneGroupList<CDetect004f>;
template class CUploadSceneGroupList<CDetect03b9>;
