/*
 * Keeps the device's screens in two lists guarded by m_mutex: the live ones, whose order counts,
 * and a pool of parked ones whose objects are reused when their id comes back. Creation also holds
 * m_newMutex, taken first, so that choosing an id, making or reviving the screen and joining a
 * list form one step. Saving writes the ids list, then the live screens, then removes folders of
 * ids that are not live. Loading parks the live screens, then creates and loads one per listed id,
 * or falls back on the folders; m_listLoaded tells later saves whether folders may be removed.
 */
#include "module/og/outputGroup/COutputGroupManger.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/SOgSizeChangeInfo.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

namespace {
const char* const kSizeChangeTopic = "MSG_OgSizeChange";
constexpr int kLastId = 255;

// The limit applies to the live list alone: parked screens do not count towards it. A device not
// named here gets 10.
int maxOutputGroupCntOf(EDeviceID device)
{
    switch (device) {
        case EDeviceID::Quillon: return 20;
        case EDeviceID::Larkin: return 5;
        default: return 10;
    }
}

// The screen id of a folder named og<n> (its own name, never the path above it: a root folder
// whose name holds "og" must not count); none for any other folder and for n above 255.
std::optional<SScreenGroupId> screenIdOfFolder(const std::string& folder)
{
    // Only the last part of the path is examined: for "/data/og1/og12" that is "og12", which gives
    // 12.
    const std::string name = std::filesystem::path(folder).filename().string();
    const std::size_t at = name.find("og");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::string rest = name.substr(at + 2);
    std::size_t digits = 0;
    // At most four digits are read, so stoi cannot overflow. "og300" is above 255 and gives no id;
    // "og00012" stops after 0001 with another digit following, and is refused instead of being
    // taken for 1.
    while (digits < rest.size() && digits < 4 && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0) {
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const int number = std::stoi(rest.substr(0, digits));
    if (number > kLastId || (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])) != 0)) {
        return std::nullopt;
    }
    return SScreenGroupId(static_cast<uint8_t>(number));
}
}  // namespace

// The ids file as a store of its own, so that the manager can keep its backup copies through the
// dual-backup store without that store calling back into the manager's whole save.
class COutputGroupManger::CIdsFile : public IBaseStoreParam {
public:
    // The reference stays valid for this object's whole life, because the manager owns the object
    // through m_idsFile.
    CIdsFile(COutputGroupManger& manager, const std::string& dir, const std::string& path) : m_manager(manager)
    {
        m_storeDir = dir;
        m_storePath = path;
    }
    bool paramToJson(nlohmann::json& json) override { return m_manager.paramToJson(json); }
    bool loadParamFromJson(const nlohmann::json& json) override { return m_manager.loadParamFromJson(json); }

private:
    COutputGroupManger& m_manager;
};

// Without a hub the screens go under the configured parameter root, the same place the older
// layout used.
COutputGroupManger::COutputGroupManger(CDeviceSimulatorHelper* hub)
    : COutputGroupManger(hub, hub != nullptr ? hub->getStoreDir() : CConfigure().getSaveProcessorParamPath())
{
}

COutputGroupManger::COutputGroupManger(CDeviceSimulatorHelper* hub, const std::string& productDir) : m_hub(hub)
{
    m_storeDir = productDir + "/outputGroup";
    m_storePath = m_storeDir + "/outputGroupIds.json";
    CConfigure::createDirectorys(m_storeDir);
    // Created after both paths are set, since it takes them over at construction.
    m_idsFile = std::make_unique<CIdsFile>(*this, m_storeDir, m_storePath);

    // An older layout kept the screens directly under the parameter root. Its folder goes only
    // once its copy is complete and on the disk: a failed copy, or a power cut while the copy is
    // still in the page cache, must not cost the screens.
    const std::string oldDir = CConfigure().getSaveProcessorParamPath() + "/outputGroup";
    // Without a hub both names mean the same folder. The first test keeps it from being copied
    // onto itself and then removed with all the screens in it.
    if (oldDir != m_storeDir && CFileHandler::FolderExist(oldDir)) {
        if (CFileHandler::CopyFolder(oldDir, m_storeDir) && CFileHandler::SyncTree(m_storeDir)) {
            CFileHandler::RemoveFolder(oldDir);
            spdlog::info("COutputGroupManger moved the screens of {} to {}", oldDir, m_storeDir);
        } else {
            spdlog::error(
                "COutputGroupManger cannot copy the screens of {} to {} onto the disk, the old folder is kept", oldDir,
                m_storeDir);
        }
    }
    m_maxOutputGroupCnt = maxOutputGroupCntOf(CDifferenceTypeFactory::getNowDeviceIDByJson());
}

COutputGroupManger::~COutputGroupManger() = default;

CDeviceSimulator* COutputGroupManger::getDeviceSimulator() const
{
    return m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
}

std::size_t COutputGroupManger::getOutputGroupCnt() const
{
    std::shared_lock lock(m_mutex);
    return m_vectorOutputGroup.size();
}

// Takes the smallest id that no live screen has: with 0, 1 and 3 live it gives 2. The id of a
// parked screen counts as free, and getNewOutputGroup then reuses that object. The result is still
// free when the caller uses it only because the caller holds m_newMutex; when false is returned,
// id is left as it was.
bool COutputGroupManger::findUnusedId(SScreenGroupId& id)
{
    std::unique_lock lock(m_mutex);
    // The counter is an int because a uint8_t would wrap from 255 to 0, and the loop would never
    // end with all ids taken.
    for (int candidate = 0; candidate <= kLastId; ++candidate) {
        const SScreenGroupId wanted(static_cast<uint8_t>(candidate));
        const bool used = std::any_of(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(),
                                      [&](const auto& screen) { return screen->getOutputGroupIdx() == wanted; });
        if (!used) {
            id = wanted;
            return true;
        }
    }
    return false;
}

// Returns a screen that is in neither list. Both callers hold m_newMutex and put it into one of
// the lists themselves.
std::shared_ptr<COutputGroup> COutputGroupManger::getNewOutputGroup(SScreenGroupId id, EOgScreenType type)
{
    std::shared_ptr<COutputGroup> screen;
    {
        std::unique_lock lock(m_mutex);
        spdlog::info("tarvik COutputGroupManger::getNewOutputGroup m_invalidOutputGroups size = {} start id{}",
                     m_invalidOutputGroups.size(), id.getValue());
        // The pool is searched by id because a screen's folder is fixed in its constructor: a
        // parked screen 3 used as screen 5 would go on writing into og3.
        const auto pooled = std::find_if(m_invalidOutputGroups.begin(), m_invalidOutputGroups.end(),
                                         [&](const auto& s) { return s->getOutputGroupIdx() == id; });
        if (pooled != m_invalidOutputGroups.end()) {
            screen = *pooled;
            m_invalidOutputGroups.erase(pooled);
            screen->getBasePara()->setOutputGroupIdx(id);
            // Parking switched the saves off; without this call a revived screen would not be
            // written again. The type is set next, ahead of the init below, which leaves id and
            // type alone.
            screen->setSavesEnabled(true);
            screen->getBasePara()->SetOGScreenType(type);
        } else {
            screen = std::make_shared<COutputGroup>(id, type, this);
        }
    }
    // getRemovedOutputGroups takes m_mutex itself, so it is called after the block above has
    // released it.
    spdlog::info("tarvik COutputGroupManger::getNewOutputGroup m_invalidOutputGroups size = {} end",
                 getRemovedOutputGroups().size());
    // Revived or new, the screen starts from defaults.
    screen->init();
    return screen;
}

std::shared_ptr<COutputGroup> COutputGroupManger::NewOutputGroup(EOgScreenType type)
{
    // Held until the return, because m_mutex is released between the steps below: two creations
    // could otherwise both see the last free place or pick the same id.
    std::lock_guard creation(m_newMutex);
    std::shared_ptr<COutputGroup> screen;
    SScreenGroupId id;
    // The count is tested first, so a full list fails without a search for an id. With room in the
    // list, the creation can still fail if all 256 ids are live.
    if (getOutputGroupCnt() >= static_cast<std::size_t>(m_maxOutputGroupCnt) || !findUnusedId(id)) {
        // A full list makes no screen: one that joined no list would be answered as created, pushed
        // and saved, then lost at the next save.
        spdlog::error("{}: new output group fail!", "NewOutputGroup");
    } else {
        screen = getNewOutputGroup(id, type);
        std::unique_lock lock(m_mutex);
        m_vectorOutputGroup.push_back(screen);
        spdlog::info("tarvik NewOutputGroup outputGroupSize{} cureentId{}", m_vectorOutputGroup.size(), id.getValue());
    }
    // Published after a failed creation too; only the null result tells the caller that no screen
    // was made.
    publishSizeChange();
    return screen;
}

// Creates a screen under an id the caller chooses, as loadScreen does for each stored id. Unlike
// the overload that picks the id, it publishes no size change.
std::shared_ptr<COutputGroup> COutputGroupManger::NewOutputGroup(SScreenGroupId id, EOgScreenType type)
{
    std::lock_guard creation(m_newMutex);
    spdlog::info("std::shared_ptr<COutputGroup>COutputGroupManger::NewOutputGroup id{}", id.getValue());
    // Only live screens are looked up. A parked screen with this id is no obstacle:
    // getNewOutputGroup revives it.
    if (getOutputGroup(id) != nullptr) {
        // Two live screens of one id would share one folder.
        spdlog::error("COutputGroupManger::NewOutputGroup id{} is live already", id.getValue());
        return nullptr;
    }
    std::shared_ptr<COutputGroup> screen = getNewOutputGroup(id, type);
    {
        std::unique_lock lock(m_mutex);
        // With a full list the screen goes to the pool but is still returned, so a non-null result
        // does not prove that the screen is live.
        if (m_vectorOutputGroup.size() < static_cast<std::size_t>(m_maxOutputGroupCnt)) {
            m_vectorOutputGroup.push_back(screen);
        } else {
            m_invalidOutputGroups.push_back(screen);
        }
    }
    spdlog::info("std::shared_ptr<COutputGroup>COutputGroupManger::NewOutputGroup done");
    return screen;
}

void COutputGroupManger::moveOutputGroupToInvalideVector(const std::shared_ptr<COutputGroup>& screen)
{
    // The caller must hold m_mutex, as the pool is changed here without a lock, and must take the
    // screen out of the live list itself.
    screen->setSavesEnabled(false);
    m_invalidOutputGroups.push_back(screen);
    spdlog::info("COutputGroupManger::moveOutputGroupToInvalideVector m_invalidOutputGroups Size{} id{}",
                 m_invalidOutputGroups.size(), screen->getOutputGroupIdx().getValue());
}

void COutputGroupManger::publishSizeChange()
{
    SelfMessager::publish<Msg::OG::SizeChange::SChangeInfo>(kSizeChangeTopic, Msg::OG::SizeChange::SChangeInfo{});
}

void COutputGroupManger::DeleteOutputGroup(SScreenGroupId id)
{
    std::size_t liveCount = 0;
    {
        std::unique_lock lock(m_mutex);
        const auto found = std::find_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(),
                                        [&](const auto& s) { return s->getOutputGroupIdx() == id; });
        if (found != m_vectorOutputGroup.end()) {
            // A copy of the pointer, not a reference, because the erase below destroys the list
            // element. The iterator stays valid until then, since parking only adds to the pool.
            const std::shared_ptr<COutputGroup> screen = *found;
            screen->clearQuickFile();
            screen->init();
            SStoreParamItem({}, {screen}, false).activeSaveThread();
            moveOutputGroupToInvalideVector(screen);
            m_vectorOutputGroup.erase(found);
            publishSizeChange();
        }
        liveCount = m_vectorOutputGroup.size();
    }
    spdlog::info("tarvik DeleteOutputGroup m_vectorOutputGroupSize{}", liveCount);
    // Reached for an unknown id as well. After deleting 2 from 0, 1 and 2, the manager's saveParam
    // writes the ids 0 and 1 and, if the list was loaded, removes the folder og2.
    SStoreParamItem::activeSaveThread({this});
}

void COutputGroupManger::DeleteAllOutputGroup()
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    {
        std::unique_lock lock(m_mutex);
        // The list is emptied in one short lock and the rest works on the local copy. Lookups find
        // none of these screens from here on, and m_mutex is not held while quick files are
        // cleared and features reset.
        screens.swap(m_vectorOutputGroup);
    }
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        screen->clearQuickFile();
        screen->init();
        {
            std::unique_lock lock(m_mutex);
            moveOutputGroupToInvalideVector(screen);
        }
        SStoreParamItem({}, {screen}, false).activeSaveThread();
    }
    publishSizeChange();
    SStoreParamItem::activeSaveThread({this});
}

bool COutputGroupManger::MoveOutputGroup(SScreenGroupId source, SScreenGroupId target)
{
    std::unique_lock lock(m_mutex);
    const auto positionOf = [this](SScreenGroupId id) {
        return std::find_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(),
                            [&](const auto& s) { return s->getOutputGroupIdx() == id; });
    };
    const auto from = positionOf(source);
    const auto to = positionOf(target);
    if (from == m_vectorOutputGroup.end() || to == m_vectorOutputGroup.end() || from == to) {
        return false;
    }
    // Computed before the erase, which invalidates the iterator. The moved screen gets the
    // target's former place in both directions: in 4, 5, 6, 7, moving 4 to 7 gives 5, 6, 7, 4, and
    // moving 7 to 5 gives 4, 7, 5, 6. The index is at most the size of the shortened list, so the
    // insert position is valid.
    const auto targetIndex = to - m_vectorOutputGroup.begin();
    const std::shared_ptr<COutputGroup> moved = *from;
    m_vectorOutputGroup.erase(from);
    m_vectorOutputGroup.insert(m_vectorOutputGroup.begin() + targetIndex, moved);
    return true;
}

// loadParam starts with this, and the objects parked here are the ones NewOutputGroup revives for
// the ids loaded next. Unlike the two delete methods it clears no quick files, publishes nothing
// and starts no save.
void COutputGroupManger::ClearOutputGroupVector()
{
    // No creation may revive a screen while it is taken out of the list and reset.
    std::lock_guard creation(m_newMutex);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    {
        std::unique_lock lock(m_mutex);
        screens.swap(m_vectorOutputGroup);
    }
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        // A parked screen keeping its output mapping would still act on the ports it named, which
        // other screens may serve by now: it writes them again when a card starts, and releases
        // them when its id is revived. Reset like a deleted screen, but with its saves off first:
        // a reload reads the screens' files right after, and they must stay as they are.
        screen->setSavesEnabled(false);
        screen->init();
        // Locked again for each screen and only after its init, so no reset runs while m_mutex is
        // held.
        std::unique_lock lock(m_mutex);
        moveOutputGroupToInvalideVector(screen);
    }
}

std::set<EFpgaParam> COutputGroupManger::getFpgaPramByDeleteOutputGroup()
{
    // Starts from a copy of the power-on kinds, so the erases below change this result alone;
    // erasing a kind that is not in the set does nothing.
    std::set<EFpgaParam> params = CArmToFpgaFrame::getPowerOnParamFlag();
    for (const EFpgaParam kept : {inputEdid, inputReserved45, inputReserved47}) {
        params.erase(kept);
    }
    return params;
}

// A parked screen gives null, just like an unknown id. The returned pointer keeps the object
// alive, but once the lock is gone another thread may still reset and park that screen.
std::shared_ptr<COutputGroup> COutputGroupManger::getOutputGroup(SScreenGroupId id) const
{
    std::shared_lock lock(m_mutex);
    const auto found = std::find_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(),
                                    [&](const auto& s) { return s->getOutputGroupIdx() == id; });
    return found != m_vectorOutputGroup.end() ? *found : nullptr;
}

std::shared_ptr<COutputGroup> COutputGroupManger::getCurrentOutputGroup() const
{
    std::shared_lock lock(m_mutex);
    // m_currentIndex is a position in the live list, not a screen id. An empty list or a position
    // past the end gives null.
    return m_currentIndex < m_vectorOutputGroup.size() ? m_vectorOutputGroup[m_currentIndex] : nullptr;
}

// Returns a copy, so callers can walk the screens without holding m_mutex; saveParam relies on
// this while it writes files.
std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getVectorOutputGroup() const
{
    std::shared_lock lock(m_mutex);
    return m_vectorOutputGroup;
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getVectorOutputGroup(
    const std::vector<SScreenGroupId>& ids) const
{
    std::shared_lock lock(m_mutex);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    // The result follows the order of the requested ids. Unknown ones are skipped and repeated
    // ones repeat: with 0, 1 and 2 live, asking for 2, 7, 2 gives screen 2 twice.
    for (const SScreenGroupId id : ids) {
        const auto found = std::find_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(),
                                        [&](const auto& s) { return s->getOutputGroupIdx() == id; });
        if (found != m_vectorOutputGroup.end()) {
            screens.push_back(*found);
        }
    }
    return screens;
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getVectorOutputGroupByHotPlug(
    const Message::tagSBoardHotPlug& message) const
{
    std::shared_lock lock(m_mutex);
    // The set orders by pointer, so the result does not follow the order of the live list.
    std::set<std::shared_ptr<COutputGroup>> affected;
    for (const auto& screen : m_vectorOutputGroup) {
        if (screen->getLayer()->isAffectedBySubBoardHotPlug(message) ||
            screen->getOutputPort()->isAffectedBySubBoardHotPlug(message)) {
            affected.insert(screen);
        }
    }
    return {affected.begin(), affected.end()};
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getRemovedOutputGroups() const
{
    std::shared_lock lock(m_mutex);
    return m_invalidOutputGroups;
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getOutputGroupsByScreenType(EOgScreenType type) const
{
    std::shared_lock lock(m_mutex);
    std::vector<std::shared_ptr<COutputGroup>> screens;
    std::copy_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(), std::back_inserter(screens),
                 [type](const auto& s) { return s->GetOGScreenType() == type; });
    return screens;
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getOutputGroupsByInputPort(
    const CInputPortSimulator* port) const
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (port == nullptr) {
        return screens;
    }
    std::shared_lock lock(m_mutex);
    std::copy_if(m_vectorOutputGroup.begin(), m_vectorOutputGroup.end(), std::back_inserter(screens),
                 [port](const auto& s) { return s->getLayer()->isInputPortInLayer(port); });
    return screens;
}

std::vector<std::shared_ptr<COutputGroup>> COutputGroupManger::getOutputGroupsByInputPortAndClipId(
    const CInputPortSimulator* port, uint8_t clipId) const
{
    std::vector<std::shared_ptr<COutputGroup>> screens;
    if (port == nullptr) {
        return screens;
    }
    // A port without a card cannot be compared with a layer's slot and board type, so the answer
    // is an empty list, as for a null port.
    const CSubBoardSimulator* card = port->getBoard();
    if (card == nullptr) {
        return screens;
    }
    std::shared_lock lock(m_mutex);
    for (const auto& screen : m_vectorOutputGroup) {
        for (const SOGLayerInfoData& layer : screen->getLayer()->getLayersToFpga()) {
            const tagSOGLayerVideo& video = layer.OGLayerVideo;
            // Slot, board type, port index on the card and clip id must all agree; a layer showing
            // the same port with another clip id does not match.
            if (video.boardSlot == card->GetSlot() && video.boardType == static_cast<uint8_t>(card->GetBoardType()) &&
                video.videoIdx == port->GetPortIdxToBoard() && video.clipId == clipId) {
                screens.push_back(screen);
            }
        }
    }
    return screens;
}

bool COutputGroupManger::paramToJson(nlohmann::json& json)
{
    json = getOutputGroupIdsJson();
    return true;
}

nlohmann::json COutputGroupManger::getOutputGroupIdsJson() const
{
    nlohmann::json ids = nlohmann::json::array();
    std::shared_lock lock(m_mutex);
    for (const auto& screen : m_vectorOutputGroup) {
        // Ids are written in list order and loadParam creates the screens in that order, so a
        // saved MoveOutputGroup survives a restart: with "ids" as 2, 0, 1, screen 2 comes first
        // again.
        ids.push_back(screen->getOutputGroupIdx().getValue());
    }
    return nlohmann::json{{"ids", std::move(ids)}};
}

// Only fills m_ids and creates no screen; loadParam does that afterwards through
// getOutputGroupIdsFormJson. A document without an ids array returns false and leaves m_ids
// unchanged.
bool COutputGroupManger::loadParamFromJson(const nlohmann::json& json)
{
    const auto found = json.is_object() ? json.find("ids") : json.end();
    if (!json.is_object() || found == json.end() || !found->is_array()) {
        spdlog::error("COutputGroupManger::loadParamFromJson no ids list");
        return false;
    }
    std::vector<SScreenGroupId> ids;
    for (const nlohmann::json& element : *found) {
        uint8_t id = 0;
        // An element that jsonToByte refuses is left out and the others still count, so the result
        // is true even if no id remains.
        if (jsonToByte(element, id)) {
            ids.emplace_back(id);
        }
    }
    // Parsing worked on a local list; the lock is needed only to hand it over.
    std::unique_lock lock(m_mutex);
    m_ids = std::move(ids);
    return true;
}

std::vector<SScreenGroupId> COutputGroupManger::getOutputGroupIdsFormJson() const
{
    std::shared_lock lock(m_mutex);
    return m_ids;
}

std::string COutputGroupManger::saveParam()
{
    // The path of the ids file alone is the result; what the screens' saves below return is not
    // passed on.
    const std::string saved = CDualBackupParamStore(m_idsFile.get()).saveParam();
    // A screen's own file, ogParam.json, gets its backup copies from its base parameters' save.
    for (const std::shared_ptr<COutputGroup>& screen : getVectorOutputGroup()) {
        screen->saveParam();
    }
    // After a failed load the live list may lack screens whose folders are intact, and a clean-up
    // based on it would delete them.
    if (m_listLoaded) {
        removeStaleFolders();
    } else {
        spdlog::warn("COutputGroupManger::saveParam the screens' list was not loaded, no folder is removed");
    }
    return saved;
}

void COutputGroupManger::removeStaleFolders()
{
    std::set<uint8_t> live;
    for (const std::shared_ptr<COutputGroup>& screen : getVectorOutputGroup()) {
        live.insert(screen->getOutputGroupIdx().getValue());
    }
    for (const std::string& folder : CFileHandler::getMatchingSubDirs("og", m_storeDir)) {
        spdlog::info("tarvik COutputGroupManger::saveParam ogParamDirs {}", folder);
        const std::string name = std::filesystem::path(folder).filename().string();
        const std::size_t at = name.find("og");
        // A folder without a digit right after "og", such as "ogBackup", is not taken for a
        // screen's folder and stays.
        const bool numbered = at != std::string::npos && at + 2 < name.size() &&
                              std::isdigit(static_cast<unsigned char>(name[at + 2])) != 0;
        if (!numbered) {
            continue;
        }
        const std::optional<SScreenGroupId> id = screenIdOfFolder(folder);
        // Removes og5 when screen 5 is not live, and also a numbered folder that yields no id,
        // such as og300, which no screen can own.
        if (!id || live.count(id->getValue()) == 0) {
            CFileHandler::RemoveFolder(folder);
        }
    }
}

void COutputGroupManger::loadScreen(SScreenGroupId id)
{
    const std::shared_ptr<COutputGroup> screen = NewOutputGroup(id, OgScreenType_Saved);
    // Null means the id is live already: with the ids 3, 3 the second entry is skipped and the
    // first screen keeps what it loaded.
    if (screen != nullptr) {
        screen->loadParam();
        // The layers' validity is recomputed here once the layers land.
    }
}

bool COutputGroupManger::loadParam()
{
    ClearOutputGroupVector();
    bool listRead = false;
    try {
        const CDualBackupParamStore idsStore(m_idsFile.get());
        const std::string backup = idsStore.getBackupDir();
        // Separates a start with no list at all from one whose list is damaged. The file itself
        // and two backups are looked for, and any one of them is enough to try the load.
        const bool anyCopy = CFileHandler::FileExist(m_storePath) || CFileHandler::FileExist(backup + "_backup") ||
                             CFileHandler::FileExist(backup + "_backup1");
        if (anyCopy && CDualBackupParamStore(m_idsFile.get()).loadParam()) {
            for (const SScreenGroupId id : getOutputGroupIdsFormJson()) {
                loadScreen(id);
            }
            listRead = true;
        } else {
            if (anyCopy) {
                // Every screen would be lost to the next save: the folders are all that is left.
                spdlog::error(
                    "COutputGroupManger::loadParam no copy of {} can be loaded, the screens are taken "
                    "from their folders",
                    m_storePath);
            }
            // The map sorts by number, so og2 is loaded before og10, and holds one folder per id:
            // of og3 and og03, which both give 3, the first one found is kept.
            std::map<uint8_t, std::string> folders;
            for (const std::string& folder : CFileHandler::getMatchingSubDirs("og", m_storeDir)) {
                if (const std::optional<SScreenGroupId> id = screenIdOfFolder(folder)) {
                    folders.emplace(id->getValue(), folder);
                }
            }
            spdlog::info("tarvik COutputGroupManger::loadParam ogParamDirs {}", folders.size());
            for (const auto& [id, folder] : folders) {
                loadScreen(SScreenGroupId(id));
            }
            // With no copy of the list, the folders are the whole record, so later saves may
            // remove stale ones. With copies that cannot be loaded this stays false, and saveParam
            // leaves the folders alone.
            listRead = !anyCopy;
        }
    } catch (const std::exception& e) {
        spdlog::error("COutputGroupManger::loadParam stopped: {}", e.what());
        // Screens loaded before the exception stay live; false keeps the next save from removing
        // the folders of those not reached.
        listRead = false;
    }
    m_listLoaded = listRead;
    // True on every path; whether the list could be read shows only in m_listLoaded.
    return true;
}
