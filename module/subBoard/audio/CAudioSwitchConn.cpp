/*
 * Keeps the audio routing table in memory and converts it to and from JSON. A connection id packs
 * the output port and slot; it leads to an output entry and an ordered input list, while another
 * map lists the ids of each output slot. The setters refuse an id without an entry, so
 * generateID() or addConnInfo() comes first. distributeChannel() joins a slot's ids with their
 * input lists, so both have to be filled before it runs. One recursive mutex guards the maps,
 * which lets locked methods call each other.
 */
#include "module/subBoard/audio/CAudioSwitchConn.h"

#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "runtime/configure/CConfigure.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

// A number of the file as `T`'s low bits; false for a value of another type.
template <class T>
bool numberOf(const nlohmann::json& object, const char* key, T& value)
{
    const auto it = object.find(key);
    // Read into 64 bits first, so `value` keeps its old content when the key is missing or the
    // type is wrong; the loader relies on this for its optional fields.
    uint64_t bits = 0;
    if (it == object.end() || !IBaseStoreParam::jsonToBits(*it, bits)) {
        return false;
    }
    // Higher bits are dropped without an error: 65537 read into a uint16_t becomes 1.
    value = static_cast<T>(bits);
    return true;
}
}  // namespace

// Without a manager, or with an empty store directory, the table still works in memory, but no
// directory is created and m_storePath isn't set here.
CAudioSwitchConn::CAudioSwitchConn(CAudioFunctionManger* manager)
{
    init();
    m_storeDir = manager != nullptr ? manager->getStoreDir() : std::string{};
    if (!m_storeDir.empty()) {
        CConfigure::createDirectorys(m_storeDir);
        m_storePath = m_storeDir + "/audioConn.json";
    }
}

// Also called when a scene is applied, to drop the old routing before the scene's connections are
// added. The store directory and path stay as they are.
void CAudioSwitchConn::init()
{
    Lock lock(m_mutex);
    m_connIds.clear();
    m_boardConns.clear();
    m_outPortConns.clear();
    m_inPortConns.clear();
    m_freeModules.clear();
    // Modules 0 to 3 become free together with the clearing of m_gatherModules below; one without
    // the other would leave a module both free and assigned, or in neither place.
    for (uint16_t m = 0; m < kModules; ++m) {
        m_freeModules.insert(m);
    }
    m_gatherModules.clear();
    m_channelMap.clear();
    m_oneClickMute = false;
    m_curId = 0;
    m_curBoard = SBoard{0, static_cast<ESubBoardID>(0)};
}

// The port goes into the high byte and the slot's low byte into the low one: slot 3, port 2 gives
// 2 * 256 + 3 = 515. A repeated call for the same port leaves the connection's contents alone but
// still makes the id current.
uint16_t CAudioSwitchConn::generateID(uint16_t slot, uint8_t srcIdx)
{
    Lock lock(m_mutex);
    spdlog::info("qmd_audio generateID slot:{},portIdx:{}", slot, srcIdx);
    const auto id = static_cast<uint16_t>(srcIdx * 256 + (slot & 0xFF));
    if (m_outPortConns.count(id) == 0) {
        spdlog::info("the connID not exist, insert new connId");
        // Both calls lock m_mutex again on this thread, which is why it has to be recursive.
        addConnInfo(id);
        addBoardConnsMap(slot, id);
    }
    m_curId = id;
    return id;
}

// try_emplace leaves existing entries as they are, so adding a known id doesn't wipe its output or
// inputs. loadParamFromJson() counts on this when it merges a file into a filled table.
bool CAudioSwitchConn::addConnInfo(uint16_t id)
{
    Lock lock(m_mutex);
    m_outPortConns.try_emplace(id);
    m_inPortConns.try_emplace(id);
    if (!m_connIds.insert(id).second) {
        spdlog::info("the connID already exists.");
        return false;
    }
    spdlog::info("the connID inserted successfully.");
    return true;
}

// A duplicate id has no effect on the slot's set. The result is true either way, so it doesn't
// tell whether the id was new.
bool CAudioSwitchConn::addBoardConnsMap(uint16_t slot, uint16_t id)
{
    Lock lock(m_mutex);
    const auto it = m_boardConns.find(slot);
    if (it == m_boardConns.end()) {
        spdlog::info("qmd_audio boardConnsMap insert new board");
        m_boardConns[slot] = {id};
    } else {
        spdlog::info("qmd_audio board exist insert new connId");
        it->second.insert(id);
    }
    return true;
}

// Returns a copy, so a caller can loop over it without the lock while the table changes.
std::set<uint16_t> CAudioSwitchConn::getConnIDs() const
{
    Lock lock(m_mutex);
    return m_connIds;
}

// An unknown id is refused rather than created, which keeps m_connIds and the two connection maps
// in step. The id lists in m_boardConns aren't adjusted to `out.slot`.
bool CAudioSwitchConn::setOutPortConnInfo(uint16_t id, const COMMON::tagSSetAudioInOutInterface& out)
{
    Lock lock(m_mutex);
    const auto it = m_outPortConns.find(id);
    if (it == m_outPortConns.end()) {
        return false;
    }
    it->second = out;
    return true;
}

// On false, `out` keeps what the caller put in it.
bool CAudioSwitchConn::getOutPortConnInfo(uint16_t id, COMMON::tagSSetAudioInOutInterface& out) const
{
    Lock lock(m_mutex);
    const auto it = m_outPortConns.find(id);
    if (it == m_outPortConns.end()) {
        return false;
    }
    out = it->second;
    return true;
}

// Replaces the whole list in the order given. Channels aren't reassigned here, so
// distributeChannel() has to run for the output slot once its remote sources have changed.
bool CAudioSwitchConn::setInPortsConnInfo(uint16_t id, const std::vector<tagSSetAudioInInterface>& inputs)
{
    Lock lock(m_mutex);
    const auto it = m_inPortConns.find(id);
    if (it == m_inPortConns.end()) {
        return false;
    }
    it->second = inputs;
    return true;
}

bool CAudioSwitchConn::getInPortsConnInfo(uint16_t id, std::vector<tagSSetAudioInInterface>& inputs) const
{
    Lock lock(m_mutex);
    const auto it = m_inPortConns.find(id);
    if (it == m_inPortConns.end()) {
        return false;
    }
    inputs = it->second;
    return true;
}

std::map<uint16_t, std::vector<tagSSetAudioInInterface>> CAudioSwitchConn::getInConnIDMap() const
{
    Lock lock(m_mutex);
    return m_inPortConns;
}

// Empties the input list but keeps the id, its output and its place in the slot's set, so
// setInPortsConnInfo() can fill it again. An unknown id is ignored.
void CAudioSwitchConn::clearInConnMapData(uint16_t id)
{
    Lock lock(m_mutex);
    if (const auto it = m_inPortConns.find(id); it != m_inPortConns.end()) {
        it->second.clear();
    }
}

void CAudioSwitchConn::setOneClickMute(bool mute)
{
    Lock lock(m_mutex);
    m_oneClickMute = mute;
}

bool CAudioSwitchConn::getOneClickMute() const
{
    Lock lock(m_mutex);
    return m_oneClickMute;
}

// The id isn't checked against the table; it is a plain marker, set before an upload or a routing
// step.
bool CAudioSwitchConn::setCurId(uint16_t id)
{
    Lock lock(m_mutex);
    m_curId = id;
    return true;
}

uint16_t CAudioSwitchConn::getCurId() const
{
    Lock lock(m_mutex);
    return m_curId;
}

bool CAudioSwitchConn::setCurBoard(const SBoard& board)
{
    Lock lock(m_mutex);
    m_curBoard = board;
    return true;
}

SBoard CAudioSwitchConn::getCurBoard() const
{
    Lock lock(m_mutex);
    return m_curBoard;
}

// A slot without connections gives an empty set, not an error.
std::set<uint16_t> CAudioSwitchConn::getBoardConns(uint16_t slot) const
{
    Lock lock(m_mutex);
    const auto it = m_boardConns.find(slot);
    return it != m_boardConns.end() ? it->second : std::set<uint16_t>{};
}

uint8_t CAudioSwitchConn::getGatherModuleIdx(uint16_t slot) const
{
    Lock lock(m_mutex);
    const auto it = m_gatherModules.find(slot);
    return it != m_gatherModules.end() ? it->second : kNone;
}

// The set is sorted, so begin() is the lowest free number: with 0 taken, the next call gives 1.
// The slot must not hold a module yet, because its entry is overwritten without returning the old
// number; getGatherModuleIdx() tells.
uint8_t CAudioSwitchConn::distributeModuleIdx(uint16_t slot)
{
    Lock lock(m_mutex);
    if (m_freeModules.empty()) {
        spdlog::warn("qmd_audio no available module for slot {}, max 4 module supported", slot);
        return kNone;
    }
    const auto module = static_cast<uint8_t>(*m_freeModules.begin());
    m_freeModules.erase(m_freeModules.begin());
    m_gatherModules[slot] = module;
    spdlog::info("qmd_audio allocated module {} for slot {}", module, slot);
    return module;
}

// A slot without a module is ignored, so a repeated call can't free one twice.
void CAudioSwitchConn::clearGatherModuleData(uint16_t slot)
{
    Lock lock(m_mutex);
    const auto it = m_gatherModules.find(slot);
    if (it != m_gatherModules.end()) {
        // The number is read through the iterator before erase() invalidates it.
        m_freeModules.insert(it->second);
        m_gatherModules.erase(it);
    }
}

// Output slot 2, input slot 5 and source 1 give 1024 | 32808 | 1 = 33833. Only the low three bits
// of srcIdx count, so 9 gives the same key as 1.
uint16_t CAudioSwitchConn::channelKey(uint16_t outSlot, uint16_t inSlot, uint8_t srcIdx)
{
    return static_cast<uint16_t>((outSlot * 512U) | ((inSlot * 8U) ^ 0x8000U) | (srcIdx & 7U));
}

// Reserves the channels that sources already hold, then serves the new sources from the rest. If
// source 5-1 holds channel 0 and 3-0 is new, the first pass leaves 1, 2 and 3 free and 3-0 takes
// 1. In a single pass 3-0, which sorts first, would have been given 0 as well.
void CAudioSwitchConn::distributeChannel(uint16_t outSlot)
{
    spdlog::info("qmd_audio distributeChannel");
    Lock lock(m_mutex);
    const auto conns = m_boardConns.find(outSlot);
    // Entries already in m_channelMap stay as they are on this early return.
    if (conns == m_boardConns.end() || conns->second.empty()) {
        spdlog::warn("qmd_audio boardConnsMap is empty for slot {}", outSlot);
        return;
    }
    // As a set it gives a source used by several connections one channel, and it sorts by slot,
    // then source index, whatever the order of the connections.
    std::set<std::pair<uint16_t, uint8_t>> sources;
    for (uint16_t id : conns->second) {
        const auto inputs = m_inPortConns.find(id);
        if (inputs == m_inPortConns.end()) {
            continue;
        }
        for (const tagSSetAudioInInterface& in : inputs->second) {
            // A source on the output card itself takes no channel.
            if (in.slot != outSlot) {
                sources.emplace(in.slot, in.srcIdx);
            }
        }
    }
    std::set<uint16_t> keys;
    for (const auto& [slot, idx] : sources) {
        keys.insert(channelKey(outSlot, slot, idx));
    }
    // The output slot sits in the key's top seven bits.
    const auto outSlotOfKey = static_cast<uint16_t>(static_cast<uint16_t>(outSlot * 512U) >> 9);
    for (auto it = m_channelMap.begin(); it != m_channelMap.end();) {
        const bool ours = static_cast<uint16_t>(it->first >> 9) == outSlotOfKey;
        it = ours && keys.count(it->first) == 0 ? m_channelMap.erase(it) : std::next(it);
    }
    // Channels are counted per output card: each run starts with all four and withholds those held
    // by this card's present sources.
    std::set<uint8_t> freeChannels;
    for (uint8_t c = 0; c < kChannels; ++c) {
        freeChannels.insert(c);
    }
    for (const auto& [slot, idx] : sources) {
        const auto it = m_channelMap.find(channelKey(outSlot, slot, idx));
        if (it != m_channelMap.end() && it->second != kNone) {
            freeChannels.erase(it->second);
            spdlog::info("qmd_audio Channel {} already allocated for {}-{}", it->second, slot, idx);
        }
    }
    for (const auto& [slot, idx] : sources) {
        const uint16_t key = channelKey(outSlot, slot, idx);
        const auto it = m_channelMap.find(key);
        if (it != m_channelMap.end() && it->second != kNone) {
            continue;
        }
        // A fifth source finds no channel left, so getChannelIdx() returns 255 for its key; the
        // four others keep theirs.
        if (freeChannels.empty()) {
            spdlog::warn("qmd_audio No available channels for port {}-{}", slot, idx);
            continue;
        }
        const uint8_t channel = *freeChannels.begin();
        freeChannels.erase(freeChannels.begin());
        m_channelMap[key] = channel;
        spdlog::info("qmd_audio Allocated channel {} for {}-{}", channel, slot, idx);
    }
}

uint8_t CAudioSwitchConn::getChannelIdx(uint16_t key) const
{
    Lock lock(m_mutex);
    const auto it = m_channelMap.find(key);
    return it != m_channelMap.end() ? it->second : kNone;
}

// Modules, channels, the current id and the current card aren't written; the loader starts modules
// and channels afresh.
bool CAudioSwitchConn::paramToJson(nlohmann::json& json)
{
    Lock lock(m_mutex);
    nlohmann::json conns = nlohmann::json::array();
    for (uint16_t id : m_connIds) {
        COMMON::tagSSetAudioInOutInterface out;
        // Without an output entry the zero defaults are written, so the five fields the loader
        // requires are there in either case.
        if (const auto it = m_outPortConns.find(id); it != m_outPortConns.end()) {
            out = it->second;
        }
        nlohmann::json inputs = nlohmann::json::array();
        if (const auto it = m_inPortConns.find(id); it != m_inPortConns.end()) {
            for (const tagSSetAudioInInterface& in : it->second) {
                inputs.push_back({{"inPort_slot", in.slot},
                                  {"inPort_boardType", in.boardType},
                                  {"inPort_boardIdx", in.boardIdx},
                                  {"inPort_srcType", in.srcType},
                                  {"inPort_srcIdx", in.srcIdx},
                                  {"inPort_pageNum", in.pageNum},
                                  {"inPort_inputBoardMode", in.inputBoardMode},
                                  {"inPort_isMerge", in.isMerge}});
            }
        }
        conns.push_back({{"connId", id},
                         {"outPort",
                          {{"outPort_slot", out.slot},
                           {"outPort_boardType", out.boardType},
                           {"outPort_boardIdx", out.boardIdx},
                           {"outPort_srcType", out.srcType},
                           {"outPort_srcIdx", out.srcIdx}}},
                         {"inPorts", std::move(inputs)}});
    }
    nlohmann::json boards = nlohmann::json::array();
    for (const auto& [slot, ids] : m_boardConns) {
        boards.push_back({{"audioBoardconnSlot", slot}, {"audioBoardconnIds", ids}});
    }
    json["audioConnInfo"] = std::move(conns);
    json["oneClickMute"] = m_oneClickMute;
    json["audioBoardconn"] = std::move(boards);
    return true;
}

// Unusable parts are skipped one by one and the result stays true; only a top level that isn't an
// object gives false, with the table untouched. Connections the file doesn't name remain, while
// the ids per slot are replaced as a whole.
bool CAudioSwitchConn::loadParamFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return false;
    }
    Lock lock(m_mutex);
    if (const auto conns = json.find("audioConnInfo"); conns != json.end() && conns->is_array()) {
        for (const nlohmann::json& element : *conns) {
            uint16_t id = 0;
            if (!element.is_object() || !numberOf(element, "connId", id)) {
                continue;
            }
            addConnInfo(id);
            if (const auto out = element.find("outPort"); out != element.end() && out->is_object()) {
                // Stored only when all five fields were read, so a partial output doesn't replace
                // the entry that is there.
                COMMON::tagSSetAudioInOutInterface entry;
                if (numberOf(*out, "outPort_slot", entry.slot) &&
                    numberOf(*out, "outPort_boardType", entry.boardType) &&
                    numberOf(*out, "outPort_boardIdx", entry.boardIdx) &&
                    numberOf(*out, "outPort_srcType", entry.srcType) &&
                    numberOf(*out, "outPort_srcIdx", entry.srcIdx)) {
                    m_outPortConns[id] = entry;
                }
            }
            if (const auto ins = element.find("inPorts"); ins != element.end() && ins->is_array()) {
                std::vector<tagSSetAudioInInterface> inputs;
                for (const nlohmann::json& in : *ins) {
                    tagSSetAudioInInterface entry;
                    // These five fields are required; an input lacking one is left out and the
                    // rest keep their order.
                    if (!in.is_object() || !numberOf(in, "inPort_slot", entry.slot) ||
                        !numberOf(in, "inPort_boardType", entry.boardType) ||
                        !numberOf(in, "inPort_boardIdx", entry.boardIdx) ||
                        !numberOf(in, "inPort_srcType", entry.srcType) ||
                        !numberOf(in, "inPort_srcIdx", entry.srcIdx)) {
                        continue;
                    }
                    // These three may be missing; the field then stays 0.
                    numberOf(in, "inPort_pageNum", entry.pageNum);
                    numberOf(in, "inPort_inputBoardMode", entry.inputBoardMode);
                    numberOf(in, "inPort_isMerge", entry.isMerge);
                    inputs.push_back(entry);
                }
                // An array replaces the old list even when it yields no input; without an array
                // the old inputs stay.
                m_inPortConns[id] = std::move(inputs);
            }
        }
    }
    if (const auto mute = json.find("oneClickMute"); mute != json.end() && mute->is_boolean()) {
        m_oneClickMute = mute->get<bool>();
    }
    // Cleared before the lists are looked up, so a file without them leaves no slot with
    // connections.
    m_boardConns.clear();
    m_gatherModules.clear();
    m_channelMap.clear();
    m_freeModules.clear();
    for (uint16_t m = 0; m < kModules; ++m) {
        m_freeModules.insert(m);
    }
    if (const auto boards = json.find("audioBoardconn"); boards != json.end() && boards->is_array()) {
        for (const nlohmann::json& element : *boards) {
            uint16_t slot = 0;
            if (!element.is_object() || !numberOf(element, "audioBoardconnSlot", slot)) {
                continue;
            }
            std::set<uint16_t> ids;
            if (const auto list = element.find("audioBoardconnIds"); list != element.end() && list->is_array()) {
                for (const nlohmann::json& value : *list) {
                    uint64_t id = 0;
                    if (IBaseStoreParam::jsonToBits(value, id)) {
                        ids.insert(static_cast<uint16_t>(id));
                    }
                }
            }
            // A slot listed twice keeps its last list. The ids aren't compared with m_connIds;
            // distributeChannel() passes over those without an input entry.
            m_boardConns[slot] = std::move(ids);
        }
    }
    return true;
}
