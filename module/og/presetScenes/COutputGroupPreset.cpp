/*
 * Keeps a screen's presets in memory as an ordered list, fills them from the screen's current
 * settings and stores them in files of their own, next to an index of their ids. A record whose
 * valid flag is 0 is a placeholder, and its file is read on first use or by a batch. Changes to a
 * preset's content note its id in m_saveIds, and paramToJson later writes the files of those ids.
 * m_listLock guards the list and the upload window, while the two id queues have a mutex each.
 * Whatever may read a preset file runs before m_listLock is taken, because loading takes that lock
 * itself.
 */
#include "module/og/presetScenes/COutputGroupPreset.h"

#include "core/interface/SBoardHotPlug.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/presetScenes/CUploadPresetScene.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "runtime/message/SelfMessager.h"
#include "runtime/paramStore/CParamFile.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/zip/CZipImplement.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <typeinfo>

namespace {
const std::string kHotPlugTopic = "board_hot_plug";
constexpr SMsgObjPriority kHotPlugPriority{1, 2};

int64_t millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

// Without a screen, or with a screen that has no save folder, the three paths are not set here.
// The zip and preset file steps test m_presetDir and skip their work when it is empty.
COutputGroupPreset::COutputGroupPreset(COutputGroup* screen) : m_screen(screen)
{
    const std::string screenDir = screen != nullptr ? screen->getSaveDir() : std::string();
    if (!screenDir.empty()) {
        m_storeDir = screenDir;
        m_storePath = screenDir + "/ogPreset.json";
        m_presetDir = screenDir + "/presetScene";
    }
    spdlog::info("COutputGroupPreset subcribeObj<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.priority = kHotPlugPriority;
    // The owner is the key the destructor unsubscribes with, so both places must give the same
    // pointer. The callback captures this and must not outlive the object.
    subscription.owner = this;
    subscription.callback = [this](Message::tagSBoardHotPlug& message) { onBoardHotPlug(message); };
    SelfMessager::subcribeObj<Message::tagSBoardHotPlug>(kHotPlugTopic, std::move(subscription));
    m_sceneGroups = std::make_unique<COgPresetScenesGroup>(this);
}

COutputGroupPreset::~COutputGroupPreset()
{
    // Unsubscribing comes first, so that the members are taken apart after the hot-plug callback
    // has been withdrawn.
    spdlog::info("COutputGroupPreset unSubscribe<SBoardHotPlug> {}", kHotPlugTopic);
    SMsgObj<Message::tagSBoardHotPlug> subscription;
    subscription.owner = this;
    SelfMessager::unSubscribe<Message::tagSBoardHotPlug>(kHotPlugTopic, subscription);
    // The playback thread may be loading a preset through this store right now; it must end while
    // the scene groups are still reachable, not while the pointer to them is being cleared.
    if (m_sceneGroups) {
        m_sceneGroups->stopPlayback();
    }
    m_sceneGroups.reset();
    {
        std::unique_lock lock(m_listLock);
        m_presets.clear();
    }
    m_screen = nullptr;
}

// Logs the first board in the message that was pulled out or has finished starting, then stops
// looking, so one message gives at most one log line. No preset is touched.
void COutputGroupPreset::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    for (const auto& [board, change] : message) {
        if (change.flags.contains(SubBoardChange_PullOut) || change.flags.contains(SubBoardChange_StartDone)) {
            spdlog::info("who {} m_BoardHotPlugCallback slot{} board{}", typeid(*this).name(), board.slot,
                         static_cast<unsigned>(board.type));
            break;
        }
    }
}

uint8_t COutputGroupPreset::screenId() const
{
    return m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0;
}

// ---- Lifecycle and persistence

void COutputGroupPreset::init()
{
    // The groups go first because their init also stops playback, which loads presets through this
    // store. It leaves their need-to-load list alone, hence the separate clearNeedToLoadIds call
    // below.
    m_sceneGroups->init();
    {
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        m_needLoadIds.clear();
    }
    m_sceneGroups->clearNeedToLoadIds();
    clearPresetScene();
    std::lock_guard<std::mutex> lock(m_saveIdMutex);
    m_saveIds.clear();
}

// The need-to-load queues are emptied together with the list. An id left in them would let a later
// batch read its old file and add the removed preset again through addPresetInfo. m_saveIds is not
// touched here; init clears it separately.
bool COutputGroupPreset::clearPresetScene()
{
    {
        std::unique_lock lock(m_listLock);
        m_presets.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        m_needLoadIds.clear();
    }
    m_sceneGroups->clearNeedToLoadIds();
    return true;
}

std::string COutputGroupPreset::saveParam()
{
    // Cleared before the save so that the test further down sees only failures of this run;
    // paramToJson sets it when a preset file cannot be written.
    m_presetFileFailed = false;
    // The class name in the call is needed: a plain saveParam() would call this override again
    // without end.
    const std::string saved = IBaseStoreParam::saveParam();
    if (!m_sceneGroups->getStorePath().empty()) {
        CDualBackupParamStore(m_sceneGroups.get()).saveParam();
    }
    // A preset file that did not reach the disk is queued again, but only a later save writes it:
    // reporting success here would let the save thread forget the store, and the change would be
    // lost with the next restart.
    if (m_presetFileFailed.exchange(false)) {
        spdlog::log(CParamFile::failureCollected() ? spdlog::level::debug : spdlog::level::err,
                    "COutputGroupPreset::saveParam og{} a preset file was not written, save again", screenId());
        return {};
    }
    return saved;
}

// Builds the index in list order, which is how a changed order is saved, and on the way writes the
// files of queued presets. With presets 5, 3, 8 and m_saveIds holding 3 and 5, the index becomes
// 5, 3, 8 and files 5 and 3 are written. It works on a copy of the list, so m_listLock is not held
// during the file writes.
bool COutputGroupPreset::paramToJson(nlohmann::json& json)
{
    const std::vector<CPresetSceneInfo> presets = getPresetSceneInfos();
    nlohmann::json ids = nlohmann::json::array();
    for (const CPresetSceneInfo& preset : presets) {
        const uint32_t id = preset.getID();
        ids.push_back(static_cast<uint16_t>(id));
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(m_saveIdMutex);
            const auto found = std::find(m_saveIds.begin(), m_saveIds.end(), id);
            if (found != m_saveIds.end()) {
                // Taken off the queue before the file is written, not after. A change made during
                // the write can then queue the id again, where erasing it afterwards would lose
                // that change.
                m_saveIds.erase(found);
                queued = true;
            }
        }
        if (queued && !m_presetDir.empty()) {
            COgPresetSave file(this, id, m_presetDir);
            if (CDualBackupParamStore(&file).saveParam().empty()) {
                // Queued again, so that the change is written by a later save instead of being lost.
                spdlog::log(CParamFile::failureCollected() ? spdlog::level::debug : spdlog::level::err,
                            "COutputGroupPreset::paramToJson og{} preset{} not written, queued again", screenId(), id);
                addSaveId(id);
                m_presetFileFailed = true;
            }
        }
    }
    json["presetSceneInfoIds"] = std::move(ids);
    return true;
}

// The order matters: the index and the scene groups are read first, because the batches below work
// from the need-to-load lists and take the groups' ids ahead of the store's own. Presets beyond
// the startup batches wait for a later batch or their first use.
bool COutputGroupPreset::loadParam()
{
    IBaseStoreParam::loadParam();
    if (!m_sceneGroups->getStorePath().empty()) {
        CDualBackupParamStore(m_sceneGroups.get()).loadParam();
    }
    for (int i = 0; i < kStartupBatches; ++i) {
        update10PresetInfoIfNeedToLoadIDsExist();
    }
    return true;
}

// Only notes that the preset's file is out of date; the writing happens when paramToJson next
// runs. An id is held once, so several changes before a save cost one file write. Returns false
// when the id was already waiting.
bool COutputGroupPreset::addSaveId(uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_saveIdMutex);
    if (std::find(m_saveIds.begin(), m_saveIds.end(), id) != m_saveIds.end()) {
        return false;
    }
    m_saveIds.push_back(id);
    spdlog::info("tarvik COutputGroupPreset::addSaveId og{} presetId{}", screenId(), id);
    return true;
}

bool COutputGroupPreset::packPresetInfoToZip()
{
    if (m_presetDir.empty()) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // The archive lies beside the preset folder, not in it, so it does not become part of what it
    // packs. unpackPresetInfoFromZip builds the same name and the two must stay in step.
    const std::string archive = m_presetDir + ".zip";
    bool packed = false;
    try {
        packed = CZipImplement().Zip_PackFiles(m_presetDir, archive, 0);
        if (packed) {
            CFileHandler::SyncFile(archive);
        }
    } catch (const std::exception& e) {
        spdlog::error("COutputGroupPreset::packPresetInfoToZip {} failed: {}", archive, e.what());
        packed = false;
    }
    spdlog::info("COutputGroupPreset::packPresetInfoToZip() costTime{}", millisecondsSince(start));
    return packed;
}

// Returns true only when the folder was replaced by the zip's content. A missing zip gives false
// straight away, before anything on disk is touched.
bool COutputGroupPreset::unpackPresetInfoFromZip()
{
    if (m_presetDir.empty()) {
        return false;
    }
    const std::string archive = m_presetDir + ".zip";
    if (!CFileHandler::FileExist(archive)) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // Unpacked beside the folder first: the presets are replaced only by a complete copy, so a
    // damaged zip or a full disk leaves the presets and the zip as they were.
    const std::string staging = m_presetDir + ".unpack";
    const std::string old = m_presetDir + ".old";
    bool replaced = false;
    try {
        // A staging folder left by an interrupted run is removed first, since its stray files
        // would otherwise end up among the unpacked presets.
        CFileHandler::RemovePath(staging);
        CFileHandler::CreatedFolder(staging);
        const auto [opened, failed] = CZipImplement().unPackFiles(archive, staging);
        for (const std::string& entry : failed) {
            spdlog::error("unpackPresetInfoFromZip unPack errorFile :{}", entry);
        }
        // One failed entry is enough to reject the whole archive, so old and new presets are never
        // mixed in one folder.
        if (!opened || !failed.empty()) {
            spdlog::error(
                "COutputGroupPreset::unpackPresetInfoFromZip {} not unpacked whole ({} entries failed); "
                "presets and zip kept",
                archive, failed.size());
            CFileHandler::RemovePath(staging);
        } else {
            // The unpacked files are synced before the renames, so that the folder does not get
            // its final name while its content may still be waiting to reach the disk.
            CFileHandler::SyncTree(staging);
            CFileHandler::RemovePath(old);
            const bool hadFolder = CFileHandler::FolderExist(m_presetDir);
            // The current folder is moved aside rather than deleted, because the next rename can
            // still fail and then needs it back. hadFolder remembers whether there was one to
            // restore.
            if (hadFolder && !CFileHandler::Rename(m_presetDir, old)) {
                spdlog::error("COutputGroupPreset::unpackPresetInfoFromZip cannot move {} aside", m_presetDir);
                CFileHandler::RemovePath(staging);
            } else if (!CFileHandler::Rename(staging, m_presetDir)) {
                spdlog::error("COutputGroupPreset::unpackPresetInfoFromZip cannot put {} in place", m_presetDir);
                if (hadFolder) {
                    CFileHandler::Rename(old, m_presetDir);
                }
                CFileHandler::RemovePath(staging);
            } else {
                CFileHandler::SyncTree(m_presetDir);
                CFileHandler::RemovePath(old);
                // The zip goes only after the new folder is in place and synced. If the run is cut
                // short earlier, the zip is still there to unpack from.
                CFileHandler::RemoveFile(archive);
                // The renames and removals changed entries of the parent folder, so that is synced
                // as well, not just the preset folder.
                CFileHandler::SyncTree(m_storeDir);
                replaced = true;
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("COutputGroupPreset::unpackPresetInfoFromZip {} failed: {}", archive, e.what());
    }
    // The scene groups' folder lives inside the preset folder.
    CFileHandler::CreatedFolder(m_presetDir + "/sceneGroup");
    spdlog::info("COutputGroupPreset::unpackPresetInfoFromZip() costTime{}", millisecondsSince(start));
    return replaced;
}

// ---- Queries

std::vector<CPresetSceneInfo> COutputGroupPreset::getPresetSceneInfos() const
{
    std::shared_lock lock(m_listLock);
    return m_presets;
}

std::vector<CPresetSceneInfo> COutputGroupPreset::getUploadPresetSceneInfos() const
{
    std::shared_lock lock(m_listLock);
    return m_uploadWindow;
}

// Returns copies of the loaded presets in list order and leaves out placeholders, whose content
// has not been read yet.
std::vector<CPresetSceneInfo> COutputGroupPreset::getVaildPresetSceneInfos() const
{
    std::shared_lock lock(m_listLock);
    std::vector<CPresetSceneInfo> valid;
    for (const CPresetSceneInfo& preset : m_presets) {
        if (preset.getValidFlag() != 0) {
            valid.push_back(preset);
        }
    }
    return valid;
}

// The caller must hold m_listLock, and may use the pointer only while holding it: adding, erasing
// or moving records can make it point to another preset or to freed memory. Null when no record
// has the id.
CPresetSceneInfo* COutputGroupPreset::getPresetSceneUnlock(uint32_t id)
{
    const auto found = std::find_if(m_presets.begin(), m_presets.end(),
                                    [id](const CPresetSceneInfo& preset) { return preset.getID() == id; });
    return found != m_presets.end() ? &*found : nullptr;
}

bool COutputGroupPreset::presetSceneIdxExist(uint16_t position) const
{
    std::shared_lock lock(m_listLock);
    return position < m_presets.size();
}

// A position outside the list gives 0, which is also an id a preset can have. Callers that must
// tell the two apart ask presetSceneIdxExist first.
uint32_t COutputGroupPreset::transPresetSceneIdxToId(uint16_t position) const
{
    std::shared_lock lock(m_listLock);
    return position < m_presets.size() ? m_presets[position].getID() : 0;
}

std::string COutputGroupPreset::getPresetSceneName(uint32_t id)
{
    // Must stay before the lock: it takes m_listLock itself, and the lock cannot be taken twice by
    // one thread. It fills a placeholder from its file, so that the name read below is the stored
    // one.
    isNeedReloadParamFormFile(id);
    std::unique_lock lock(m_listLock);
    if (const CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
        return preset->getName();
    }
    spdlog::error("{} fail!", "getPresetSceneName");
    return {};
}

uint32_t COutputGroupPreset::getPresetLoadColorAndBrightParam(uint32_t id)
{
    isNeedReloadParamFormFile(id);
    std::unique_lock lock(m_listLock);
    if (const CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
        return preset->getLoadColorAndBrightParam();
    }
    spdlog::error("{} fail!", "getPresetLoadColorAndBrightParam");
    return 0;
}

tagSPresetSceneOGInfo COutputGroupPreset::getPresetSceneOGInfo(uint32_t id)
{
    isNeedReloadParamFormFile(id);
    std::unique_lock lock(m_listLock);
    if (const CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
        return preset->getOutputGroupInfo();
    }
    spdlog::error("{} fail!", "getPresetSceneOGInfo");
    return {};
}

void COutputGroupPreset::setPresetSceneInfos(const std::vector<CPresetSceneInfo>& presets)
{
    std::unique_lock lock(m_listLock);
    if (m_presets != presets) {
        m_presets = presets;
    }
}

// ---- Changes

bool COutputGroupPreset::creatPresetSceneID(uint16_t candidate, uint16_t& outId)
{
    // Two passes: first an id no record has, then one held only by placeholders (presets not read
    // yet whose ids a full store may give again).
    for (const bool validOnly : {false, true}) {
        std::set<uint32_t> blocked;
        {
            std::unique_lock lock(m_listLock);
            for (const CPresetSceneInfo& preset : m_presets) {
                if (!validOnly || preset.getValidFlag() == 1) {
                    blocked.insert(preset.getID());
                }
            }
        }
        // Walks upward from candidate and wraps to 0 after the highest id: with a limit of 2000,
        // starting at 1998 tries 1998, 1999, 0, 1 and so on. The pass ends when the walk is back
        // at candidate, so candidate has to be below kMaxPresetId.
        uint16_t probe = candidate;
        do {
            if (!blocked.contains(probe)) {
                outId = probe;
                return true;
            }
            probe = static_cast<uint16_t>((probe + 1) % kMaxPresetId);
        } while (probe != candidate);
    }
    spdlog::error("find preset id = {} error!!!\n", candidate);
    return false;
}

// Collects a snapshot of the screen's settings from its features. A feature the screen does not
// have leaves its part of the result at the default, and without a screen the whole result is
// default.
tagSPresetSceneOGInfo COutputGroupPreset::getNowNeedtoSavePresetSceneOGInfo() const
{
    tagSPresetSceneOGInfo info;
    if (m_screen == nullptr) {
        return info;
    }
    if (COutputGroupColor* color = m_screen->getColor()) {
        // The colour feature keeps no companion value beside the brightness yet: it reads 0.
        info.bright = color->GetOGBright();
        info.colorAdjust = color->GetOGColorAdjust();
        info.colorTemperature = color->GetOGColorTemperature();
        info.preciseColor = color->GetOGpreciseColorManagement();
        info.hdr = color->GetOGHdr();
    }
    if (COutputGroupVsync* vsync = m_screen->getVsync()) {
        info.vsync = vsync->GetVsyncInfo();
    }
    if (COutputGroupLayer* layer = m_screen->getLayer()) {
        info.layers = layer->GetOGLayersInfo();
    }
    if (COutputGroupSplitLine* splitLine = m_screen->getSplitLine()) {
        info.splitLine = splitLine->GetSplitLineInfo();
    }
    if (COutputGroupColor* color = m_screen->getColor()) {
        info.imageQualityMode = color->GetOGImageQualityMode().mode;
    }
    return info;
}

bool COutputGroupPreset::savePresetScene(const std::string& name, uint8_t loadColorAndBright, uint16_t& outId)
{
    uint16_t id = 0;
    if (!creatPresetSceneID(0, id)) {
        return false;
    }
    outId = id;
    spdlog::info("COutputGroupPreset::savePresetScene id{}", id);
    CPresetSceneInfo preset;
    // The snapshot is taken before m_listLock is locked, so the calls into the screen's features
    // do not run under the list lock.
    preset.save(id, getNowNeedtoSavePresetSceneOGInfo());
    {
        std::unique_lock lock(m_listLock);
        preset.setName(name);
        preset.setLoadColorAndBrightParam(loadColorAndBright);
        m_presets.push_back(std::move(preset));
    }
    addSaveId(id);
    return true;
}

// Replaces all presets by count new ones with ids from 0 up, each holding the same snapshot. A
// count of 2500 is cut to 2000 and gives ids 0 to 1999; a count of 0 just empties the list.
bool COutputGroupPreset::savePresetScene(uint8_t loadColorAndBright, uint32_t count)
{
    const auto start = std::chrono::steady_clock::now();
    if (count > kMaxPresetId) {
        // Ids run from 0 to 1999: a larger count would make ids no preset may have.
        spdlog::error("COutputGroupPreset::savePresetScene count {} above {}, {} made", count, kMaxPresetId,
                      kMaxPresetId);
        count = kMaxPresetId;
    }
    clearPresetScene();
    const tagSPresetSceneOGInfo info = getNowNeedtoSavePresetSceneOGInfo();
    {
        std::unique_lock lock(m_listLock);
        for (uint32_t i = 0; i < count; ++i) {
            CPresetSceneInfo preset;
            preset.save(static_cast<uint16_t>(i), info);
            // The size is read before the record is added, so on the emptied list the number in
            // the name equals the id: the first preset is number 0.
            preset.setName("预置" + std::to_string(m_presets.size()));
            preset.setLoadColorAndBrightParam(loadColorAndBright);
            m_presets.push_back(std::move(preset));
            // This takes m_saveIdMutex while m_listLock is held. Code holding m_saveIdMutex must
            // therefore not ask for m_listLock, or two threads could wait for each other.
            addSaveId(i);
        }
    }
    spdlog::info("COutputGroupPreset::savePresetScene const {}ms", millisecondsSince(start));
    return true;
}

void COutputGroupPreset::replacePresetScene(uint32_t id)
{
    // Loading a placeholder first also takes its id off the need-to-load queues. Were it still
    // queued, a later batch would read the old file and overwrite the new snapshot.
    isNeedReloadParamFormFile(id);
    const tagSPresetSceneOGInfo info = getNowNeedtoSavePresetSceneOGInfo();
    bool found = false;
    {
        std::unique_lock lock(m_listLock);
        if (CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
            preset->save(static_cast<uint16_t>(id), info);
            found = true;
        }
    }
    if (!found) {
        spdlog::error("{} fail!", "replacePresetScene");
        return;
    }
    addSaveId(id);
}

// Returns whether the name changed, so false means either an unknown id or the same name as
// before. The id is queued for saving whenever the preset exists, even if the name is unchanged.
bool COutputGroupPreset::setPresetSceneName(uint32_t id, const std::string& name)
{
    isNeedReloadParamFormFile(id);
    bool found = false;
    bool changed = false;
    {
        std::unique_lock lock(m_listLock);
        if (CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
            found = true;
            changed = preset->setName(name);
        }
    }
    if (!found) {
        spdlog::error("{} fail!", "setPresetSceneName");
        return false;
    }
    addSaveId(id);
    return changed;
}

bool COutputGroupPreset::setLoadColorAndBrightParam(uint32_t id, uint8_t load)
{
    isNeedReloadParamFormFile(id);
    bool found = false;
    bool changed = false;
    {
        std::unique_lock lock(m_listLock);
        if (CPresetSceneInfo* preset = getPresetSceneUnlock(id)) {
            found = true;
            changed = preset->setLoadColorAndBrightParam(load);
        }
    }
    if (!found) {
        spdlog::error("{} fail!", "setLoadColorAndBrightParam");
        return false;
    }
    addSaveId(id);
    return changed;
}

// Moves one preset before or after another. From 1, 2, 3, 4, moving 1 to target 3 gives 2, 3, 1, 4
// with InsertFlag_After and 2, 1, 3, 4 with any other flag. An unknown target puts the preset at
// the end, and an unknown moved id returns false with the order unchanged.
bool COutputGroupPreset::insertPresetScene(uint32_t movedId, uint32_t targetId, uint8_t flag)
{
    isNeedReloadParamFormFile(movedId);
    isNeedReloadParamFormFile(targetId);
    {
        std::unique_lock lock(m_listLock);
        const auto moved = std::find_if(m_presets.begin(), m_presets.end(),
                                        [movedId](const CPresetSceneInfo& p) { return p.getID() == movedId; });
        if (moved == m_presets.end()) {
            return false;
        }
        CPresetSceneInfo record = std::move(*moved);
        m_presets.erase(moved);
        if (m_presets.empty()) {
            m_presets.push_back(std::move(record));
        } else {
            // The target is looked up only after the erase, because erasing shifts the records and
            // invalidates iterators behind the gap.
            auto target = std::find_if(m_presets.begin(), m_presets.end(),
                                       [targetId](const CPresetSceneInfo& p) { return p.getID() == targetId; });
            if (target == m_presets.end()) {
                m_presets.push_back(std::move(record));
            } else {
                if (flag == InsertFlag_After) {
                    ++target;
                }
                m_presets.insert(target, std::move(record));
            }
        }
        for (const CPresetSceneInfo& preset : m_presets) {
            spdlog::debug("id={}", preset.getID());
        }
    }
    // Only the order in ogPreset.json changes; no preset file is rewritten.
    SStoreParamItem({this}, {}, false).activeSaveThread();
    return true;
}

bool COutputGroupPreset::deletePresetScene(uint16_t id)
{
    // The matching ids are collected under the lock and deleted after it is released, since
    // deleteMultiPresetScene locks the list again. kAllPresets matches every record; false means
    // nothing matched.
    std::vector<uint16_t> ids;
    {
        std::unique_lock lock(m_listLock);
        for (const CPresetSceneInfo& preset : m_presets) {
            if (id == kAllPresets || preset.getID() == id) {
                ids.push_back(static_cast<uint16_t>(preset.getID()));
            }
        }
    }
    if (ids.empty()) {
        return false;
    }
    deleteMultiPresetScene(ids);
    return true;
}

bool COutputGroupPreset::deleteMultiPresetScene(const std::vector<uint16_t>& ids)
{
    const std::set<uint32_t> gone(ids.begin(), ids.end());
    {
        std::unique_lock lock(m_listLock);
        std::erase_if(m_presets, [&gone](const CPresetSceneInfo& preset) { return gone.contains(preset.getID()); });
    }
    deletePresetParam(ids);
    return true;
}

// Takes the deleted ids out of the save queue and both need-to-load lists. Without the latter, a
// batch could load a deleted preset's file and put it back in the list.
bool COutputGroupPreset::deletePresetParam(const std::vector<uint16_t>& ids)
{
    {
        std::lock_guard<std::mutex> lock(m_saveIdMutex);
        for (const uint16_t id : ids) {
            std::erase(m_saveIds, uint32_t{id});
        }
    }
    for (const uint16_t id : ids) {
        removeNeedLoadId(id);
    }
    return true;
}

// An id can wait in this store and in the scene groups, so it is dropped from both. The store's
// mutex is released before the groups are called, so the two objects' locks are not nested here.
void COutputGroupPreset::removeNeedLoadId(uint32_t id)
{
    {
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        std::erase(m_needLoadIds, id);
    }
    m_sceneGroups->removeOneNeedLoadId(id);
}

std::vector<uint32_t> COutputGroupPreset::getSaveIdsForTesting()
{
    std::lock_guard<std::mutex> lock(m_saveIdMutex);
    return m_saveIds;
}

std::vector<uint32_t> COutputGroupPreset::getNeedLoadIdsForTesting()
{
    std::lock_guard<std::mutex> lock(m_needLoadMutex);
    return m_needLoadIds;
}

// ---- Lazy loading

bool COutputGroupPreset::isNeedReloadParamFormFile(uint32_t id)
{
    bool placeholder = false;
    {
        std::unique_lock lock(m_listLock);
        const CPresetSceneInfo* preset = getPresetSceneUnlock(id);
        if (preset == nullptr) {
            spdlog::error("{} fail!", "isNeedReloadParamFormFile");
            return false;
        }
        placeholder = preset->getValidFlag() == 0;
    }
    if (!placeholder) {
        return false;
    }
    // Called after the lock is released, because addPresetInfo locks the list to store the result.
    // The true returned next means that a load was tried, not that it succeeded; callers look the
    // record up again.
    loadPresetInfoFromFile(id);
    return true;
}

bool COutputGroupPreset::idIsExistNeedToLoadIds(uint32_t id)
{
    std::vector<uint32_t> pending;
    {
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        pending = m_needLoadIds;
    }
    const bool exists = std::find(pending.begin(), pending.end(), id) != pending.end();
    spdlog::info("COutputGroupPreset::idIsExistNeedToLoadIds id:{} ret:{}", id, exists);
    return exists;
}

// Reads one preset file into the list, but only for an id still waiting in m_needLoadIds; any
// other id returns false without reading. On failure the id keeps waiting here, and it is the
// batch that drops it.
bool COutputGroupPreset::loadPresetInfoFromFile(uint32_t id)
{
    bool pending = false;
    {
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        pending = std::find(m_needLoadIds.begin(), m_needLoadIds.end(), id) != m_needLoadIds.end();
    }
    spdlog::info("COutputGroupPreset::loadPresetInfoFromFile id:{} ret:{}", id, pending);
    if (pending && !m_presetDir.empty()) {
        COgPresetSave file(this, id, m_presetDir);
        CDualBackupParamStore(&file).loadParam();
        if (file.isLoaded()) {
            CPresetSceneInfo preset = file.getPreset();
            // The record takes the id it was asked for, whatever the file holds, so that it
            // replaces its own placeholder. Flag 1 marks it as loaded, which stops further reads
            // on access.
            preset.setID(static_cast<uint16_t>(id));
            preset.setValidFlag(1);
            addPresetInfo(preset);
            spdlog::info("COutputGroupPreset::loadPresetInfoFromFile ok id{}", id);
            removeNeedLoadId(id);
            return true;
        }
    }
    spdlog::error("tarvik loadPresetSceneInfo id:{} failed", id);
    return false;
}

// A known id is overwritten where it stands, so a placeholder turns into a loaded preset without
// changing the list order. Only an unknown id is added at the end.
bool COutputGroupPreset::addPresetInfo(const CPresetSceneInfo& preset)
{
    std::unique_lock lock(m_listLock);
    if (CPresetSceneInfo* existing = getPresetSceneUnlock(preset.getID())) {
        *existing = preset;
    } else {
        m_presets.push_back(preset);
    }
    return true;
}

// Loads up to kBatchSize of the given ids, or of the waiting ones when none are given, and returns
// those that loaded. With 5 and 7 waiting in the groups and 5, 6, 7 here, the work list is 5, 7,
// 5, 6, 7. If all five fit and load, the result is 5, 7, 6, as a repeated id is no longer waiting,
// though it still uses up a place in the batch.
std::vector<uint32_t> COutputGroupPreset::update10PresetInfoFormFile(const std::vector<uint32_t>& ids)
{
    std::vector<uint32_t> work = ids;
    if (work.empty()) {
        work = m_sceneGroups->getNeedLoadIDsFormFile();
        std::lock_guard<std::mutex> lock(m_needLoadMutex);
        work.insert(work.end(), m_needLoadIds.begin(), m_needLoadIds.end());
    }
    std::vector<uint32_t> loaded;
    for (std::size_t i = 0; i < work.size() && i < kBatchSize; ++i) {
        const uint32_t id = work[i];
        if (idIsExistNeedToLoadIds(id) && loadPresetInfoFromFile(id) &&
            std::find(loaded.begin(), loaded.end(), id) == loaded.end()) {
            loaded.push_back(id);
        }
        // Tried once: a file that gave no preset is not read again by the batches.
        removeNeedLoadId(id);
    }
    return loaded;
}

// Announces each id to the host in a push of its own, up to kBatchSize of them. The screen is
// passed as a shared pointer, which is null when there is no screen or no shared owner holds it
// any more.
void COutputGroupPreset::uploadMaxPresetInfoCnt10(const std::vector<uint32_t>& ids)
{
    std::shared_ptr<COutputGroup> screen = m_screen != nullptr ? m_screen->weak_from_this().lock() : nullptr;
    IDataToHost::PushList pushes;
    for (std::size_t i = 0; i < ids.size() && i < kBatchSize; ++i) {
        auto push = std::make_shared<CUploadPresetScene_add>("CUploadPresetScene_add");
        push->m_entries.push_back({screen, {ids[i]}});
        pushes.push_back(std::move(push));
    }
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
}

// Loads and announces one batch of waiting presets, then moves the upload window on over the
// loaded ones and announces that too. With a batch of 3 and loaded presets 1 to 5, successive
// calls give windows 1 2 3, then 3 4 5, then 5 until more are loaded.
void COutputGroupPreset::update10PresetInfoIfNeedToLoadIDsExist()
{
    spdlog::info("COutputGroupPreset::update10PresetInfoIfNeedToLoadIDsExist start");
    uploadMaxPresetInfoCnt10(update10PresetInfoFormFile({}));

    const std::vector<CPresetSceneInfo> valid = getVaildPresetSceneInfos();
    const std::vector<CPresetSceneInfo> window = getUploadPresetSceneInfos();
    std::vector<CPresetSceneInfo> next;
    std::size_t from = 0;
    if (!window.empty()) {
        // The last preset of one window is the first of the next.
        const uint32_t last = window.back().getID();
        const auto found = std::find_if(valid.begin(), valid.end(),
                                        [last](const CPresetSceneInfo& preset) { return preset.getID() == last; });
        // If the last preset of the window is gone, found is the end and from equals the size. The
        // new window is then empty, and the call after that starts again from the first preset.
        from = static_cast<std::size_t>(found - valid.begin());
    }
    for (std::size_t i = from; i < valid.size() && next.size() < kBatchSize; ++i) {
        next.push_back(valid[i]);
    }
    setUploadPresetSceneInfos(next);
    std::vector<uint32_t> announced;
    for (const CPresetSceneInfo& preset : getUploadPresetSceneInfos()) {
        announced.push_back(preset.getID());
    }
    uploadMaxPresetInfoCnt10(announced);
    spdlog::info("COutputGroupPreset::update10PresetInfoIfNeedToLoadIDsExist end");
}

void COutputGroupPreset::setUploadPresetSceneInfos(const std::vector<CPresetSceneInfo>& presets)
{
    std::unique_lock lock(m_listLock);
    m_uploadWindow.assign(presets.begin(), presets.begin() + std::min(presets.size(), kBatchSize));
}
