/*
 * Keeps the list of text and picture displays of one screen and hands out their ids and storage
 * paths. Reads return copies taken under a shared lock; edits find an entry by id through one
 * helper that holds the lock exclusively and reports whether anything changed. Methods that lock
 * the list must not be called while its mutex is held, as it is not recursive. Apart from that, a
 * process-wide set with its own mutex marks the screens on which a display is being processed.
 */
#include "module/og/osd/COutputGroupOsd.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/configure/CConfigure.h"

#include <spdlog/spdlog.h>

#include <mutex>

std::mutex COutputGroupOsd::m_osdProcessorLock;
// Shared by the objects of all screens. The key includes the type, but look-ups compare the screen
// alone, so a screen has at most one entry.
std::set<std::pair<SScreenGroupId, uint8_t>> COutputGroupOsd::m_osdProcessorStatus;

COutputGroupOsd::COutputGroupOsd(COutputGroup* screen) : m_screen(screen)
{
    // Without a screen or a save folder the paths stay empty, and the path getters then answer
    // with an empty string. The list in memory works either way.
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogOsdSubtitle.json";
        m_osdFileDir = m_storeDir + "/osdSubtitle";
        CConfigure::createDirectorys(m_osdFileDir);
    }
}

COutputGroupOsd::~COutputGroupOsd()
{
    std::unique_lock lock(m_osdsMutex);
    m_osds.clear();
}

SScreenGroupId COutputGroupOsd::getScreenId() const
{
    return m_screen != nullptr ? m_screen->getOutputGroupIdx() : SScreenGroupId();
}

std::vector<tagSOGOsdSubtitleInfo> COutputGroupOsd::getOsds() const
{
    // The copy is complete before the lock goes; later edits do not show in it, and changes to it
    // do not reach the list.
    std::shared_lock lock(m_osdsMutex);
    return m_osds;
}

void COutputGroupOsd::setOsds(std::vector<tagSOGOsdSubtitleInfo>& osds, bool /*ignored*/)
{
    std::unique_lock lock(m_osdsMutex);
    spdlog::info("tarvik m_osds m_osds = osds {} {}", m_osds.size(), osds.size());
    // Replaces the whole list and takes the ids as they come. Look-ups by id stop at the first
    // match, so the given ids should be distinct.
    m_osds = osds;
}

void COutputGroupOsd::clearOsd()
{
    std::unique_lock lock(m_osdsMutex);
    spdlog::info("tarvik m_osds clear");
    m_osds.clear();
}

bool COutputGroupOsd::newOsd(const tagSOGOsdSubtitleInfo& osd, SOsdId& id)
{
    SOsdId created;
    // creatOsdID locks the list itself, so the lock for the insertion may only be taken
    // afterwards. On failure id keeps its old value.
    const bool ok = creatOsdID(created, EOsdType_Text);
    if (ok) {
        tagSOGOsdSubtitleInfo copy = osd;
        copy.osdAttr.id = created;
        std::unique_lock lock(m_osdsMutex);
        m_osds.push_back(std::move(copy));
        id = created;
    }
    spdlog::info("tarvik m_osds.push_back(osdData) COutputGroup addr {} ret{}", static_cast<const void*>(m_screen), ok);
    return ok;
}

// The list is not sorted by id, so an entry already passed may hold the next candidate; hence the
// new walk after each hit. With ids 1 and 0 stored in that order, 0 is hit first, then 1, and the
// third walk finds 2 free. Ids of deleted entries are given out again.
bool COutputGroupOsd::creatOsdID(SOsdId& id, uint8_t type)
{
    if (!remindSubtitleSpace(type)) {
        return false;
    }
    // The smallest id in use by nobody: walk again from the front after every hit. 255 is never
    // handed out (the candidate wraps to 0, which ends the search).
    uint8_t candidate = 0;
    for (;;) {
        bool hit = false;
        {
            std::unique_lock lock(m_osdsMutex);
            for (const tagSOGOsdSubtitleInfo& osd : m_osds) {
                spdlog::info("{}, osd size={}, lastId={},  id={}", "creatOsdID", m_osds.size(), candidate,
                             osd.osdAttr.id.getValue());
                if (osd.osdAttr.id.getValue() == candidate) {
                    candidate = static_cast<uint8_t>(candidate + 1);
                    if (candidate == 255) {
                        candidate = 0;
                    }
                    hit = true;
                    break;
                }
            }
        }
        if (!hit) {
            id = SOsdId(candidate);
            return true;
        }
        // Reached only after a hit, when the candidate can be 0 solely through the wrap from 255:
        // ids 0 to 254 are all taken.
        if (candidate == 0) {
            spdlog::error("{}: new subtitle faild!", "creatOsdID");
            return false;
        }
    }
}

// Counts the entries of this type whether enabled or not, and refuses once kMaxOsdsPerType of them
// exist. Text and pictures have separate allowances.
bool COutputGroupOsd::remindSubtitleSpace(uint8_t type)
{
    std::unique_lock lock(m_osdsMutex);
    int count = 0;
    for (const tagSOGOsdSubtitleInfo& osd : m_osds) {
        if (osd.osdAttr.type == type) {
            ++count;
        }
    }
    if (count >= kMaxOsdsPerType) {
        if (type == EOsdType_Text) {
            spdlog::warn("{}: excceed osd text limit!", "remindSubtitleSpace");
        } else {
            spdlog::warn("{}: excceed osd image limit!", "remindSubtitleSpace");
        }
        return false;
    }
    return true;
}

void COutputGroupOsd::deleteOsd(SOsdId id)
{
    std::unique_lock lock(m_osdsMutex);
    for (auto it = m_osds.begin(); it != m_osds.end(); ++it) {
        if (it->osdAttr.id == id) {
            // Erasing invalidates the iterator, so the loop must end here. An unknown id is
            // ignored without a message.
            m_osds.erase(it);
            spdlog::info("tarvik m_osds erase");
            return;
        }
    }
}

template <class Change>
bool COutputGroupOsd::change(SOsdId id, Change&& changeOne)
{
    // The exclusive lock is held while changeOne runs, so the callback must not call a method that
    // locks the list. A false result can mean an unknown id as well as a value that was already
    // set.
    std::unique_lock lock(m_osdsMutex);
    for (tagSOGOsdSubtitleInfo& osd : m_osds) {
        if (osd.osdAttr.id == id) {
            return changeOne(osd);
        }
    }
    return false;
}

namespace {
// Stores `value` in `field`; whether it differed.
template <class T>
bool store(T& field, const T& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}
}  // namespace

bool COutputGroupOsd::setOsd(SOsdId id, const tagSOGOsdSubtitleInfo& osd)
{
    // The entry is overwritten whole, its id included: if osd carries another id, the entry
    // answers to that one from then on.
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored, osd); });
}

bool COutputGroupOsd::enableOsd(SOsdId id, int enable)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.osdAttr.enable, int32_t(enable)); });
}

bool COutputGroupOsd::setOsdName(SOsdId id, const std::string& name)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.osdAttr.name, name); });
}

bool COutputGroupOsd::setOsdTextParam(SOsdId id, const tagSOGOsdTextParam& param)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.textParam, param); });
}

bool COutputGroupOsd::setOsdDisplayPos(SOsdId id, uint16_t x, uint16_t y)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) {
        // Works on a copy of the rectangle so that width and height are carried over and one
        // comparison covers both coordinates.
        tagSOGOsdRect rect = stored.osdAttr.display;
        rect.x = x;
        rect.y = y;
        return store(stored.osdAttr.display, rect);
    });
}

bool COutputGroupOsd::setOsdDisplaySize(SOsdId id, uint16_t width, uint16_t height)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) {
        tagSOGOsdRect rect = stored.osdAttr.display;
        rect.width = width;
        rect.height = height;
        return store(stored.osdAttr.display, rect);
    });
}

bool COutputGroupOsd::setOsdDisplayQuickArea(SOsdId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) {
        // Position and size change under one lock, so no reader sees the new place with the old
        // size.
        return store(stored.osdAttr.display, tagSOGOsdRect{x, y, width, height});
    });
}

bool COutputGroupOsd::setOsdScroll(SOsdId id, const tagSOGOsdScroll& scroll)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.osdAttr.scroll, scroll); });
}

bool COutputGroupOsd::setOsdPosLock(SOsdId id, uint8_t lock)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.osdAttr.posLock, lock); });
}

bool COutputGroupOsd::setOsdPictureSize(SOsdId id, uint16_t width, uint16_t height)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) {
        return store(stored.osdAttr.pictureSize, tagSOGOsdSize{width, height});
    });
}

bool COutputGroupOsd::setOsdThumbnailPathToWeb(SOsdId id, const std::string& path)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.osdAttr.thumbnailPathToWeb, path); });
}

bool COutputGroupOsd::setOsdTransparency(SOsdId id, uint8_t value)
{
    return change(id, [&](tagSOGOsdSubtitleInfo& stored) {
        const bool changed = store(stored.osdAttr.transparency, value);
        if (changed) {
            spdlog::info("tarvik CDeviceOsdFunc::setOsdTransparency value{}", value);
        }
        return changed;
    });
}

bool COutputGroupOsd::setOsdPictureEffect(SOsdId id, const uint16_t& flag)
{
    // This flag lives in the text parameters, so setOsdTextParam overwrites it too.
    return change(id,
                  [&](tagSOGOsdSubtitleInfo& stored) { return store(stored.textParam.textPictureEffectFlag, flag); });
}

// The index is the place in the list, not the id, and it shifts on deletion: with ids 0, 1 and 2,
// index 1 means id 2 once id 1 is gone.
bool COutputGroupOsd::tranOsdIdxToId(uint8_t index, SOsdId& id) const
{
    std::shared_lock lock(m_osdsMutex);
    if (index >= m_osds.size()) {
        return false;
    }
    id = m_osds[index].osdAttr.id;
    return true;
}

// The set is ordered by id, not by list position, and is a snapshot: entries may be switched off
// or deleted before the caller uses it.
std::set<SOsdId> COutputGroupOsd::getEnabledOsd(uint8_t type) const
{
    std::set<SOsdId> ids;
    std::shared_lock lock(m_osdsMutex);
    for (const tagSOGOsdSubtitleInfo& osd : m_osds) {
        if (osd.osdAttr.type == type && osd.osdAttr.enable != 0) {
            ids.insert(osd.osdAttr.id);
        }
    }
    return ids;
}

bool COutputGroupOsd::getOsdInfo(SOsdId id, tagSOGOsdSubtitleInfo& osd) const
{
    std::shared_lock lock(m_osdsMutex);
    for (const tagSOGOsdSubtitleInfo& stored : m_osds) {
        if (stored.osdAttr.id == id) {
            // Filled only when the id is found; otherwise osd keeps what the caller had in it.
            osd = stored;
            return true;
        }
    }
    return false;
}

void COutputGroupOsd::closeOSD()
{
    // getEnabledOsd has released its shared lock by the time the loop runs, so enableOsd can lock
    // exclusively. Picture displays stay enabled.
    for (const SOsdId& id : getEnabledOsd(EOsdType_Text)) {
        enableOsd(id, 0);
    }
}

// Only reports: more than one enabled text or more than one enabled picture is logged as an error,
// and nothing is switched off.
void COutputGroupOsd::osdValidyAdjustment()
{
    if (const std::size_t texts = getEnabledOsd(EOsdType_Text).size(); texts >= 2) {
        spdlog::error("{}: enabled osd text size {} exceed limit {}", "osdValidyAdjustment", texts, 1);
    }
    if (const std::size_t pictures = getEnabledOsd(EOsdType_Picture).size(); pictures >= 2) {
        spdlog::error("{}: enabled osd image size {} exceed limit {}", "osdValidyAdjustment", pictures, 1);
    }
}

std::string COutputGroupOsd::getStoreOsdImgDir(SOsdId id) const
{
    // Without a screen folder the path would land at the root of the file system.
    if (m_storeDir.empty()) {
        return {};
    }
    std::string dir = m_storeDir + "/osd/subtitle/id" + std::to_string(id.getValue());
    // Asking for the path also creates the folder; for id 3 it ends in /osd/subtitle/id3.
    CConfigure::createDirectorys(dir);
    return dir;
}

std::string COutputGroupOsd::getOsdParamFilePath(SOsdId id) const
{
    if (m_osdFileDir.empty()) {
        return {};
    }
    // Only builds the name; the folder was made in the constructor.
    return m_osdFileDir + "/osdSubtitle_id" + std::to_string(id.getValue()) + ".json";
}

// A screen marked for either type refuses a second mark. A caller that gets false does not own the
// mark and must not erase it, because eraseOsdProcessorStatus would remove the one set by the
// other work.
bool COutputGroupOsd::addOsdProcessorStatus(SScreenGroupId screen, uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_osdProcessorLock);
    for (const auto& [marked, markedType] : m_osdProcessorStatus) {
        if (marked == screen) {
            spdlog::error("{} {} : groupIdex {} is processing osdtype {}, operation failed!!!", "addOsdProcessorStatus",
                          __LINE__, screen.getValue(), markedType);
            return false;
        }
    }
    m_osdProcessorStatus.emplace(screen, type);
    return true;
}

void COutputGroupOsd::eraseOsdProcessorStatus(SScreenGroupId screen, uint8_t type)
{
    std::lock_guard<std::mutex> lock(m_osdProcessorLock);
    for (auto it = m_osdProcessorStatus.begin(); it != m_osdProcessorStatus.end(); ++it) {
        if (it->first == screen) {
            // A differing type is logged, but the mark goes all the same, so the screen cannot
            // stay busy because of a mismatch.
            if (it->second != type) {
                spdlog::error("{} {} : current processing osdType is not {}", "eraseOsdProcessorStatus", __LINE__,
                              type);
            }
            m_osdProcessorStatus.erase(it);
            return;
        }
    }
}

bool COutputGroupOsd::getOsdProcessorStatus(SScreenGroupId screen)
{
    // The answer holds only for this moment. To claim a screen, rely on the result of
    // addOsdProcessorStatus, which checks and marks under one lock.
    std::lock_guard<std::mutex> lock(m_osdProcessorLock);
    for (const auto& entry : m_osdProcessorStatus) {
        if (entry.first == screen) {
            return true;
        }
    }
    return false;
}

void COutputGroupOsd::clearOsdProcessorStatus()
{
    std::lock_guard<std::mutex> lock(m_osdProcessorLock);
    // Drops the marks of all screens, including those whose work is still running.
    m_osdProcessorStatus.clear();
}
