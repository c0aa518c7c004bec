/*
 * Keeps one screen's network-port groups in memory, finds the group a port belongs to, and turns
 * the groups into JSON and back for saving. One mutex guards the enable flag and the group map,
 * and the setters, getters and searches each take it for themselves. It is not recursive, so code
 * that holds it must not call another of these methods. Saving and loading go through the same
 * methods and take no lock of their own.
 */
#include "module/og/networkPort/COutputGroupNetworkPort.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace {
constexpr const char* kRoot = "og_netportgroup";

// The number under `key` of `object` as its low bits: `fallback` when the key is absent or null,
// nothing when the value is not a number.
std::optional<uint64_t> numberAt(const nlohmann::json& object, const char* key, uint64_t fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return fallback;
    }
    uint64_t bits = 0;
    // Only a value of the wrong type ends in the empty result, so a caller can tell it from an
    // absent key, which gives the fallback.
    if (!IBaseStoreParam::jsonToBits(*found, bits)) {
        spdlog::error("COutputGroupNetworkPort {} is not a number, skipped", key);
        return std::nullopt;
    }
    return bits;
}

// Yields a port in every case: an element that is no object, or a field that is no number, reads
// as 0. Numbers too large keep their low bits, so a slot of 65537 becomes 1.
H2A::NetworkPortGroup::SNetworkPortInfo portFromJson(const nlohmann::json& element)
{
    H2A::NetworkPortGroup::SNetworkPortInfo port;
    if (!element.is_object()) {
        return port;
    }
    port.slot = static_cast<uint16_t>(numberAt(element, "slot", 0).value_or(0));
    port.boardType = static_cast<uint8_t>(numberAt(element, "boardtype", 0).value_or(0));
    port.boardIdx = static_cast<uint8_t>(numberAt(element, "boardidx", 0).value_or(0));
    port.portType = static_cast<uint8_t>(numberAt(element, "porttype", 0).value_or(0));
    port.portIdx = static_cast<uint8_t>(numberAt(element, "portidx", 0).value_or(0));
    return port;
}
}  // namespace

COutputGroupNetworkPort::COutputGroupNetworkPort(COutputGroup* screen) : m_screen(screen)
{
    const std::string dir = screen != nullptr ? screen->getSaveDir() : std::string();
    if (!dir.empty()) {
        m_storeDir = dir;
        m_storePath = dir + "/ognetportgroup.json";
    }
    init();
}

void COutputGroupNetworkPort::init()
{
    std::lock_guard lock(m_mutex);
    m_enable = 0;
    m_groups.clear();
    for (uint16_t idx = 0; idx < kDefaultGroups; ++idx) {
        // Indexing the emptied map creates the group, whose brightness would otherwise stay at 0.
        m_groups[idx].setNetworkPortGroupBrightness(kDefaultBrightness);
    }
}

void COutputGroupNetworkPort::clearNetworkPortGroupInfo()
{
    init();
}

void COutputGroupNetworkPort::setNetworkPortGroupEnable(uint8_t enable)
{
    std::lock_guard lock(m_mutex);
    m_enable = enable;
}

uint8_t COutputGroupNetworkPort::getNetworkPortGroupEnable() const
{
    std::lock_guard lock(m_mutex);
    return m_enable;
}

void COutputGroupNetworkPort::setNetworkPortGroupBrightness(uint16_t group, uint16_t brightness)
{
    std::lock_guard lock(m_mutex);
    m_groups[group].setNetworkPortGroupBrightness(brightness);
}

void COutputGroupNetworkPort::setNetworkPortGroupName(uint16_t group, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_groups[group].setNetworkPortGroupName(std::move(name));
}

void COutputGroupNetworkPort::setNetworkPortGroupInfo(uint16_t group, std::vector<SNetworkPortInfo> ports)
{
    std::lock_guard lock(m_mutex);
    m_groups[group].setNetworkPortGroupInfo(std::move(ports));
}

// The copy is made under the lock, so the caller can walk it without holding the lock, and later
// changes do not show in it.
std::map<uint16_t, CNetworkPortGroupInfo> COutputGroupNetworkPort::getNetworkPortGroupInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_groups;
}

// The walk does not stop at the first match, so the last one wins: if groups 2 (3000) and 5 (7000)
// both hold the port, the result is 7000. A 0 can also be the holding group's own brightness.
uint16_t COutputGroupNetworkPort::getNetworkPortGroupBrightness(uint16_t portIdx, uint16_t slot,
                                                                ESubBoardID boardType) const
{
    std::lock_guard lock(m_mutex);
    uint16_t brightness = 0;
    for (const auto& [idx, group] : m_groups) {
        if (group.holds([&](const SNetworkPortInfo& port) {
                return port.slot == slot && port.boardType == static_cast<uint8_t>(boardType) &&
                       port.portIdx == portIdx;
            })) {
            brightness = group.getNetworkPortGroupBrightness();
        }
    }
    return brightness;
}

// Stops at the first match: where groups 2 and 5 both hold the port, 2 is given, while
// getNetworkPortGroupBrightness takes 5. The port type counts here but not there.
bool COutputGroupNetworkPort::findNetworkPortGroupIdx(uint16_t& group, const tagSSetOGVideoPortIdx& key) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [idx, info] : m_groups) {
        if (info.holds([&](const SNetworkPortInfo& port) {
                return port.slot == key.slot && port.boardType == key.boardType && port.portIdx == key.videoIdx &&
                       port.portType == key.videoType;
            })) {
            group = idx;
            return true;
        }
    }
    return false;
}

bool COutputGroupNetworkPort::paramToJson(nlohmann::json& json)
{
    const uint8_t enable = getNetworkPortGroupEnable();
    const std::map<uint16_t, CNetworkPortGroupInfo> groups = getNetworkPortGroupInfo();
    nlohmann::json info = nlohmann::json::array();
    for (const auto& [idx, group] : groups) {
        nlohmann::json ports = nlohmann::json::array();
        for (const SNetworkPortInfo& port : group.getNetworkPortGroupInfo()) {
            // A braced list of pairs that each begin with a string becomes a JSON object. The keys
            // must stay the same as those portFromJson looks up.
            ports.push_back({{"slot", port.slot},
                             {"boardtype", port.boardType},
                             {"boardidx", port.boardIdx},
                             {"porttype", port.portType},
                             {"portidx", port.portIdx}});
        }
        info.push_back({{"info_idx", idx},
                        {"info_bright", group.getNetworkPortGroupBrightness()},
                        {"info_name", group.getNetworkPortGroupName()},
                        {"netportinfo", std::move(ports)}});
    }
    json[kRoot] = {{"enable", enable}, {"info", std::move(info)}};
    return true;
}

// Saved values are laid over the defaults, so those of groups 0 to 7 that the file does not
// mention keep brightness 5000. If two elements name the same index, the later one overwrites the
// fields it carries.
bool COutputGroupNetworkPort::loadParamFromJson(const nlohmann::json& json)
{
    init();
    const auto root = json.is_object() ? json.find(kRoot) : json.end();
    if (!json.is_object() || root == json.end() || !root->is_object()) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    uint8_t enable = 0;
    const auto enableValue = root->find("enable");
    if (enableValue != root->end() && jsonToByte(*enableValue, enable)) {
        setNetworkPortGroupEnable(enable);
    }
    const auto info = root->find("info");
    // Without a list the load still succeeds, with the default groups.
    if (info == root->end() || !info->is_array()) {
        return true;
    }
    for (const nlohmann::json& element : *info) {
        if (!element.is_object()) {
            continue;
        }
        // A missing index counts as 0, so such an element changes group 0.
        const std::optional<uint64_t> idx = numberAt(element, "info_idx", 0);
        if (!idx) {
            continue;  // an index of another type would land on group 0
        }
        const auto group = static_cast<uint16_t>(*idx);
        // The key is tested first because numberAt would turn an absent brightness into 0 and so
        // overwrite the default of 5000.
        const auto bright = element.find("info_bright");
        if (bright != element.end() && !bright->is_null()) {
            if (const std::optional<uint64_t> value = numberAt(element, "info_bright", 0)) {
                setNetworkPortGroupBrightness(group, static_cast<uint16_t>(*value));
            }
        }
        const auto name = element.find("info_name");
        if (name != element.end() && name->is_string()) {
            setNetworkPortGroupName(group, name->get<std::string>());
        }
        const auto ports = element.find("netportinfo");
        if (ports != element.end() && ports->is_array()) {
            std::vector<SNetworkPortInfo> list;
            // No element is dropped: one that is no object goes in as a port of zeros.
            for (const nlohmann::json& port : *ports) {
                list.push_back(portFromJson(port));
            }
            setNetworkPortGroupInfo(group, std::move(list));
        }
    }
    return true;
}
