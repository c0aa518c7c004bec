/*
 * Turns board-information records into audio and video change flags for a card, and keeps the
 * card's ports in step with the port entries in its JSON file. Each record is parsed, the ports
 * are renumbered, ports not yet offered stored settings get them, and changes are then pushed to
 * the hosts. A load remembers the file's entry list and which ports were offered it. Later records
 * and saves consult that memory, so ports that arrive late or stay absent keep their settings.
 * Numbering has to come before restoring, because entries are matched by port index.
 */
#include "module/subBoard/IO/CIOBoardSimluator.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/tagSBoardInfo.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {
constexpr uint8_t kAudioInBit = 0x08;
constexpr uint8_t kAudioOutBit = 0x80;

// The set is ordered by flag value, so the two bounds differ exactly when at least one flag lies
// from SubBoardChange_Signal to SubBoardChange_Video12, both included. An empty set gives false.
bool holdsDetailedVideoChange(const std::set<ESubBoardChangeFlag>& flags)
{
    return flags.lower_bound(SubBoardChange_Signal) != flags.upper_bound(SubBoardChange_Video12);
}

// The value at a JSON pointer made of object keys ("/a/b"), or null when any step is missing or not
// an object: a file of another shape has no list there, which is no fault.
template <typename Json>
Json* valueAt(Json& root, std::string_view pointer)
{
    Json* at = &root;
    while (!pointer.empty()) {
        // Drops the leading slash, so a non-empty pointer must begin with one. For "/a/b" the
        // first pass looks up "a" and leaves "/b", and the second looks up "b" and leaves nothing.
        // An empty pointer yields the root itself. Keys are taken literally, without JSON pointer
        // escapes.
        pointer.remove_prefix(1);
        // For the last key find returns npos, and the minimum turns that into the remaining
        // length.
        const std::size_t end = std::min(pointer.find('/'), pointer.size());
        if (!at->is_object()) {
            return nullptr;
        }
        const auto found = at->find(std::string(pointer.substr(0, end)));
        if (found == at->end()) {
            return nullptr;
        }
        at = &*found;
        pointer.remove_prefix(end);
    }
    return at;
}

// The port an entry names: its index on the card and its type (-1 when the list names ports by
// index alone); nothing for an entry without a numeric index.
std::optional<std::pair<int64_t, int64_t>> portOfEntry(const nlohmann::json& entry, const char* index, const char* type)
{
    const nlohmann::json* idx = valueAt(entry, index);
    if (idx == nullptr || !idx->is_number_integer()) {
        return std::nullopt;
    }
    // An entry whose type is missing or not an integer also gets -1, the same as a list without
    // types.
    const nlohmann::json* kind = type != nullptr ? valueAt(entry, type) : nullptr;
    return std::make_pair(idx->get<int64_t>(),
                          kind != nullptr && kind->is_number_integer() ? kind->get<int64_t>() : -1);
}
// The entry with the port's index `from` written as `to`, in the index and in its copy.
nlohmann::json entryAtIndex(const nlohmann::json& entry, const char* index, const char* indexCopy, int64_t from,
                            int64_t to)
{
    nlohmann::json moved = entry;
    for (const char* pointer : {index, indexCopy}) {
        nlohmann::json* at = pointer != nullptr ? valueAt(moved, pointer) : nullptr;
        // A field is rewritten only if it holds the old index, so a copy that disagrees with the
        // index stays as it was.
        if (at != nullptr && at->is_number_integer() && at->get<int64_t>() == from) {
            *at = to;
        }
    }
    return moved;
}
}  // namespace

CIOBoardSimluator::CIOBoardSimluator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                                     CDeviceSimulator* device)
    : CSubBoardSimulator(slot, boardType, boardSet, valid, device)
{
}

CIOBoardSimluator::~CIOBoardSimluator()
{
    for (CAbstractPortSimulator* port : m_ports) {
        delete port;
    }
}

bool CIOBoardSimluator::updatePortsOrder()
{
    return CAbstractPortSimulator::orderPorts(m_ports, m_portLock);
}

void CIOBoardSimluator::init()
{
    {
        // Every port goes back to its defaults, the ports that have not come as well: a later save
        // or a port that comes later finds nothing stored for them.
        std::lock_guard lock(m_storedPortsMutex);
        m_storedPorts.reset();
    }
    // The walk returns a vector filled under the port lock, so the init calls run after that lock
    // is released.
    for (CAbstractPortSimulator* port : getPortSimulators<CAbstractPortSimulator*>()) {
        port->init();
        for (CAbstractPortSimulator* sub : port->getSubPorts()) {
            sub->init();
        }
    }
}

std::set<ESubBoardChangeFlag> CIOBoardSimluator::updateSingle(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags = CSubBoardSimulator::updateSingle(record);
    // Only a record of chip 0 sets the audio flags; records of other chips leave the last values
    // in place.
    if (record.chipIdx() == 0) {
        isAudioIn = (record.capabilities() & kAudioInBit) != 0;
        isAudioOut = (record.capabilities() & kAudioOutBit) != 0;
    }
    spdlog::debug("qmd_support slot is {} boardType is {} chipIdx is {} chipType is {} isAudioIn {} isAudioOut {}",
                  record.slot(), static_cast<int>(record.boardType()), record.chipIdx(), record.chipTypeByte(),
                  isAudioIn.load(), isAudioOut.load());
    const std::set<ESubBoardChangeFlag> video = updateVideoInfo(record);
    flags.insert(video.begin(), video.end());
    if (holdsDetailedVideoChange(flags)) {
        spdlog::info("tarvik updateSingle slot{} board{} boardInfoChangeFlag insert VIDEO_INFO", m_slot,
                     static_cast<int>(m_boardType));
        flags.insert(SubBoardChange_VideoInfo);
    }
    updateSubBoardOtherInfo(record);
    // The indexes must be current before late ports are restored, since stored entries are matched
    // by them. The uploads follow both steps.
    updateAllPortIdx();
    restoreLatePorts();
    if (flags.count(SubBoardChange_VideoInfo) != 0) {
        auto answer = std::make_shared<CUpload0002>("CUpload0002");
        answer->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    }
    if (flags.count(SubBoardChange_AudioInfo) != 0) {
        auto answer = std::make_shared<CUpload07d8>("CUpload07d8");
        answer->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    }
    // The member collects flags across records, while the return value holds those of this record
    // alone.
    m_changeFlags.insert(flags.begin(), flags.end());
    return flags;
}

// The bytes 0x34, 0x12 with n = 2 give 0x1234. Bytes past the fourth are ignored, and n = 0 gives
// 0.
uint32_t CIOBoardSimluator::bytesToUIntLittleEndian(const uint8_t* p, std::size_t n)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < n && i < sizeof(value); ++i) {
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return value;
}

// 149 becomes 199 / 100 * 100 = 100, and 150 becomes 200. The addition is 32-bit, so v must not
// exceed 4294967245.
uint32_t CIOBoardSimluator::roundToNearest(uint32_t v)
{
    return (v + 50U) / 100U * 100U;
}

// Pass all of the card's ports, not a selection: which chips have reported is worked out from this
// list, and a chip left out would count as absent. With chips 0 and 1 of four ports each and only
// chip 1 present, its port at index 2 gets 2 + 4 = 6. Once chip 0 has reported even one port,
// nothing is added for it. An empty chip table returns the present indexes.
std::vector<int64_t> CIOBoardSimluator::completeIndexes(const std::vector<CAbstractPortSimulator*>& ports) const
{
    const std::map<uint8_t, uint8_t> complete = chipPortsWhenComplete();
    std::set<uint8_t> reported;
    for (const CAbstractPortSimulator* port : ports) {
        reported.insert(port->GetChipIdx().value);
    }
    std::vector<int64_t> indexes;
    indexes.reserve(ports.size());
    for (const CAbstractPortSimulator* port : ports) {
        // The ports of the earlier chips that have reported none stand before this one.
        int64_t ahead = 0;
        for (const auto& [chip, count] : complete) {
            if (chip < port->GetChipIdx().value && reported.count(chip) == 0) {
                ahead += count;
            }
        }
        indexes.push_back(port->GetPortIdxToBoard() + ahead);
    }
    return indexes;
}

void CIOBoardSimluator::offerStoredEntries(const nlohmann::json& entries,
                                           const std::vector<CAbstractPortSimulator*>& ports,
                                           const std::vector<int64_t>& complete)
{
    const SStoredPortList where = storedPortList();
    std::vector<CAbstractPortSimulator*> inPlace;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const int64_t present = ports[i]->GetPortIdxToBoard();
        // Ports already at their final index share one call with the untouched list. A moved port
        // must stay out of that call: standing at 2 but belonging at 6, it would match the entry
        // of another port stored under 2.
        if (complete[i] == present) {
            inPlace.push_back(ports[i]);
            continue;
        }
        // A port that stands lower than on the complete card is given its own entries under the
        // index it answers to now: the kind's loader matches entries by that index.
        nlohmann::json own = nlohmann::json::array();
        for (const nlohmann::json& entry : entries) {
            const auto port = portOfEntry(entry, where.index, where.type);
            // Only the index is compared here, so entries of every type under it are passed on. In
            // the case of 6 and 2, the entry stored under 6 is handed over as 2.
            if (port && port->first == complete[i]) {
                own.push_back(entryAtIndex(entry, where.index, where.indexCopy, complete[i], present));
            }
        }
        if (!own.empty()) {
            applyStoredPorts(own, {ports[i]});
        }
    }
    if (!inPlace.empty()) {
        applyStoredPorts(entries, inPlace);
    }
}

// The caller holds m_storedPortsMutex. Ports are noted even when no entry exists for them, so
// restoreLatePorts does not take them for new arrivals.
void CIOBoardSimluator::offerAllPorts()
{
    m_offeredPorts.clear();
    const std::vector<CAbstractPortSimulator*> ports = getPortSimulators<CAbstractPortSimulator*>();
    const std::vector<int64_t> complete = completeIndexes(ports);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        m_offeredPorts.emplace(ports[i], complete[i]);
    }
}

bool CIOBoardSimluator::hasFile() const
{
    std::error_code ec;
    // The error_code overload does not throw; a failed query counts as no file.
    return !m_storePath.empty() && std::filesystem::exists(m_storePath, ec);
}

bool CIOBoardSimluator::loadAtStart()
{
    // A card kind that names no port list has nothing to restore per port and uses the base start.
    if (storedPortList().list == nullptr) {
        return CSubBoardSimulator::loadAtStart();
    }
    CDualBackupParamStore store(this);
    const bool loaded = store.loadParam();
    if (!loaded) {
        // What a loaded file stores is taken by the kind's load; without one nothing is stored,
        // and the ports there are keep what they hold.
        if (store.lastLoadResult() != ELoadResult::Missing) {
            spdlog::error("CIOBoardSimluator::loadAtStart slot{} board{} file{} did not load", m_slot,
                          static_cast<int>(m_boardType), m_storePath);
        }
        std::lock_guard lock(m_storedPortsMutex);
        m_storedPorts.reset();
        offerAllPorts();
    }
    setSaveEnabled(true);
    // The test looks at the disk, not at the load result, so a file that is present but did not
    // load does not lead to a save here. A first start queues a save and still returns false.
    if (!hasFile()) {
        SStoreParamItem({this}, {}, false).activeSaveThread();
    }
    return loaded;
}

void CIOBoardSimluator::loadStoredPorts(const nlohmann::json& file)
{
    const SStoredPortList where = storedPortList();
    if (where.list == nullptr) {
        return;
    }
    const nlohmann::json* list = valueAt(file, where.list);
    // The entries are copied because they must outlive the parsed file. A missing list, or one
    // that is not an array, becomes an empty array, so the pointer is non-null after any load that
    // gets this far.
    auto entries =
        std::make_shared<const nlohmann::json>(list != nullptr && list->is_array() ? *list : nlohmann::json::array());
    // Held until the entries are offered, so the remembered list and the record of offered ports
    // change together. The walks inside take the port lock second, which is the required order.
    std::lock_guard lock(m_storedPortsMutex);
    const std::vector<CAbstractPortSimulator*> ports = getPortSimulators<CAbstractPortSimulator*>();
    offerAllPorts();
    m_storedPorts = entries;
    if (!entries->empty()) {
        offerStoredEntries(*entries, ports, completeIndexes(ports));
    }
}

void CIOBoardSimluator::keepAbsentStoredPorts(nlohmann::json& file) const
{
    const SStoredPortList where = storedPortList();
    if (where.list == nullptr) {
        return;
    }
    nlohmann::json* list = valueAt(file, where.list);
    if (list == nullptr || !list->is_array()) {
        return;
    }
    std::shared_ptr<const nlohmann::json> stored;
    {
        std::lock_guard lock(m_storedPortsMutex);
        // Copying the pointer is enough: the list behind it is const, and a later load replaces
        // the pointer rather than the contents. The merge below can therefore run without the
        // mutex.
        stored = m_storedPorts;
    }
    // The kind wrote its ports under their present indexes: each is keyed by its index on the
    // complete card.
    const std::vector<CAbstractPortSimulator*> ports = getPortSimulators<CAbstractPortSimulator*>();
    const std::vector<int64_t> complete = completeIndexes(ports);
    std::map<std::pair<int64_t, int64_t>, int64_t> completeOf;
    std::map<int64_t, int64_t> completeOfIndex;
    bool moved = false;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const int64_t present = ports[i]->GetPortIdxToBoard();
        // Where two ports share a key, emplace keeps the first. The map by index alone serves
        // entries that carry no type.
        completeOf.emplace(std::make_pair(present, static_cast<int64_t>(ports[i]->GetPortType())), complete[i]);
        completeOfIndex.emplace(present, complete[i]);
        moved = moved || complete[i] != present;
    }
    if (moved) {
        // Each entry is translated once, from present to complete index, so one moved from 2 to 6
        // is not moved again by the port now at 6.
        for (nlohmann::json& entry : *list) {
            const auto port = portOfEntry(entry, where.index, where.type);
            if (!port) {
                continue;
            }
            const auto byType = completeOf.find(*port);
            const auto byIndex = completeOfIndex.find(port->first);
            // Index and type together decide first. The index alone is used only for an entry
            // without a type; a typed entry that matches no port keeps its index.
            if (byType != completeOf.end()) {
                entry = entryAtIndex(entry, where.index, where.indexCopy, port->first, byType->second);
            } else if (port->second < 0 && byIndex != completeOfIndex.end()) {
                entry = entryAtIndex(entry, where.index, where.indexCopy, port->first, byIndex->second);
            }
        }
    }
    if (stored) {
        // Collected after the translation, so these keys use the same complete indexes as the
        // stored entries and the two can be compared.
        std::set<std::pair<int64_t, int64_t>> written;
        for (const nlohmann::json& entry : *list) {
            if (const auto port = portOfEntry(entry, where.index, where.type)) {
                written.insert(*port);
            }
        }
        for (const nlohmann::json& entry : *stored) {
            const auto port = portOfEntry(entry, where.index, where.type);
            // The insert both tests and records the key, so a freshly written entry wins over the
            // stored one and a repeated stored entry is added once. With 6 written and 2 and 6
            // stored, only 2 is added.
            if (port && written.insert(*port).second) {
                list->push_back(entry);
            }
        }
    }
    // The list goes in the order of the ports' indexes, whatever order the ports came in; entries
    // without an index (none written today) go last.
    const auto order = [&](const nlohmann::json& entry) {
        const auto port = portOfEntry(entry, where.index, where.type);
        return port ? port->first : std::numeric_limits<int64_t>::max();
    };
    // Stability keeps entries with equal indexes, such as two types on one port, in the order they
    // had before sorting.
    std::stable_sort(list->begin(), list->end(),
                     [&](const nlohmann::json& a, const nlohmann::json& b) { return order(a) < order(b); });
}

void CIOBoardSimluator::restoreLatePorts()
{
    if (!m_ready || storedPortList().list == nullptr) {
        // Ports that come before the start are reached by its load.
        return;
    }
    std::size_t late = 0;
    {
        std::lock_guard lock(m_storedPortsMutex);
        const std::vector<CAbstractPortSimulator*> all = getPortSimulators<CAbstractPortSimulator*>();
        // Computed over all ports before any are picked out, because completeIndexes needs the
        // whole card to see which chips are absent.
        const std::vector<int64_t> completeAll = completeIndexes(all);
        std::vector<CAbstractPortSimulator*> ports;
        std::vector<int64_t> complete;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto [at, added] = m_offeredPorts.try_emplace(all[i], completeAll[i]);
            // A port at present index 2 with a four-port chip missing is noted as 6. When that
            // chip reports all four ports it stands at 6 with nothing added, so it is not offered
            // again and keeps its settings. If only three come it stands at 5, and takes the entry
            // stored under 5.
            if (added || at->second != completeAll[i]) {
                at->second = completeAll[i];
                ports.push_back(all[i]);
                complete.push_back(completeAll[i]);
            }
        }
        // Counted even when nothing is stored, since the save below depends on new ports and not
        // on restored settings.
        late = ports.size();
        if (late != 0 && m_storedPorts && !m_storedPorts->empty()) {
            spdlog::info(
                "CIOBoardSimluator slot{} board{}: {} ports that came after the start take the stored "
                "settings",
                m_slot, static_cast<int>(m_boardType), late);
            offerStoredEntries(*m_storedPorts, ports, complete);
        }
    }
    // Runs after the mutex is released. A card that already has a file is not queued here.
    if (late != 0 && !hasFile()) {
        SStoreParamItem({this}, {}, false).activeSaveThread();
    }
}
