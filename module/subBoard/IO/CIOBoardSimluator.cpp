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
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace {
constexpr uint8_t kAudioInBit = 0x08;
constexpr uint8_t kAudioOutBit = 0x80;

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
        pointer.remove_prefix(1);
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
    const nlohmann::json* kind = type != nullptr ? valueAt(entry, type) : nullptr;
    return std::make_pair(idx->get<int64_t>(),
                          kind != nullptr && kind->is_number_integer() ? kind->get<int64_t>() : -1);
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
    m_changeFlags.insert(flags.begin(), flags.end());
    return flags;
}

uint32_t CIOBoardSimluator::bytesToUIntLittleEndian(const uint8_t* p, std::size_t n)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < n && i < sizeof(value); ++i) {
        value |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    return value;
}

uint32_t CIOBoardSimluator::roundToNearest(uint32_t v)
{
    return (v + 50U) / 100U * 100U;
}

void CIOBoardSimluator::offerAllPorts()
{
    m_offeredPorts.clear();
    for (const CAbstractPortSimulator* port : getPortSimulators<CAbstractPortSimulator*>()) {
        m_offeredPorts.emplace(port, port->GetPortIdxToBoard());
    }
}

bool CIOBoardSimluator::hasFile() const
{
    std::error_code ec;
    return !m_storePath.empty() && std::filesystem::exists(m_storePath, ec);
}

bool CIOBoardSimluator::loadAtStart()
{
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
    auto entries =
        std::make_shared<const nlohmann::json>(list != nullptr && list->is_array() ? *list : nlohmann::json::array());
    std::lock_guard lock(m_storedPortsMutex);
    const std::vector<CAbstractPortSimulator*> ports = getPortSimulators<CAbstractPortSimulator*>();
    offerAllPorts();
    m_storedPorts = entries;
    if (!entries->empty()) {
        applyStoredPorts(*entries, ports);
    }
}

void CIOBoardSimluator::keepAbsentStoredPorts(nlohmann::json& file) const
{
    const SStoredPortList where = storedPortList();
    std::shared_ptr<const nlohmann::json> stored;
    {
        std::lock_guard lock(m_storedPortsMutex);
        stored = m_storedPorts;
    }
    if (where.list == nullptr || !stored || stored->empty()) {
        return;
    }
    nlohmann::json* list = valueAt(file, where.list);
    if (list == nullptr || !list->is_array()) {
        return;
    }
    std::set<std::pair<int64_t, int64_t>> written;
    for (const nlohmann::json& entry : *list) {
        if (const auto port = portOfEntry(entry, where.index, where.type)) {
            written.insert(*port);
        }
    }
    bool added = false;
    for (const nlohmann::json& entry : *stored) {
        const auto port = portOfEntry(entry, where.index, where.type);
        if (port && written.insert(*port).second) {
            list->push_back(entry);
            added = true;
        }
    }
    if (added) {
        // Entries without an index (none written today) go last.
        const auto order = [&](const nlohmann::json& entry) {
            const auto port = portOfEntry(entry, where.index, where.type);
            return port ? port->first : std::numeric_limits<int64_t>::max();
        };
        std::stable_sort(list->begin(), list->end(),
                         [&](const nlohmann::json& a, const nlohmann::json& b) { return order(a) < order(b); });
    }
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
        std::vector<CAbstractPortSimulator*> ports;
        for (CAbstractPortSimulator* port : getPortSimulators<CAbstractPortSimulator*>()) {
            const auto [at, added] = m_offeredPorts.try_emplace(port, port->GetPortIdxToBoard());
            if (added || at->second != port->GetPortIdxToBoard()) {
                // A port that moved holds the entry of the index it had: it takes its new one.
                at->second = port->GetPortIdxToBoard();
                ports.push_back(port);
            }
        }
        late = ports.size();
        if (late != 0 && m_storedPorts && !m_storedPorts->empty()) {
            spdlog::info(
                "CIOBoardSimluator slot{} board{}: {} ports that came or moved after the start take the stored "
                "settings",
                m_slot, static_cast<int>(m_boardType), late);
            applyStoredPorts(*m_storedPorts, ports);
        }
    }
    if (late != 0 && !hasFile()) {
        SStoreParamItem({this}, {}, false).activeSaveThread();
    }
}
