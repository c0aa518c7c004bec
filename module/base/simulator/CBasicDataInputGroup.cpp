// Input groups and input bindings of the basic data.
#include "core/interface/SBoardHotPlug.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/simulator/BasicDataJson.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

using namespace basicdatajson;

namespace {
// The four-port HDBaseT input card: it pairs its ports only in one of its work modes.
constexpr uint8_t kHDBaseTx4InputCard = 0x36;

// Returns the first entry with this id, or end(). The caller must hold m_dataMutex for as long as
// it uses the iterator, since another thread's insert or erase would invalidate it.
template <typename T>
typename std::vector<T>::iterator findId(std::vector<T>& list, uint8_t id)
{
    return std::find_if(list.begin(), list.end(), [id](const T& entry) { return entry.id == id; });
}
}  // namespace

// Hands out the lowest free id from 1 upwards: with 1, 2 and 4 taken, the new group gets 3. The
// value passed in id is not read. When all of 1 to 255 are taken it returns false with id set to
// 1, which is then an existing group, so the return value has to be checked.
bool CBasicData::NewInputGroup(unsigned char& id)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    std::set<uint8_t> taken;
    for (const tagSInputGroup& group : m_inputGroups) {
        taken.insert(group.id);
    }
    uint8_t candidate = 1;
    while (taken.count(candidate) != 0) {
        ++candidate;
        // The 8-bit counter wraps from 255 to 0. That is the sign that no id is left, it ends the
        // search, and it means id 0 is never handed out.
        if (candidate == 0) {
            id = 1;
            return false;
        }
    }
    // Appended at the end, so the list keeps the order of creation and is not sorted by id once a
    // freed id has been reused.
    m_inputGroups.push_back(tagSInputGroup{candidate, "", {}});
    id = candidate;
    return true;
}

bool CBasicData::DeleteInputGroup(unsigned char id)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto found = findId(m_inputGroups, id);
    if (found == m_inputGroups.end()) {
        return false;
    }
    m_inputGroups.erase(found);
    return true;
}

// Resolves the wanted inputs to the ports that are active now, then stores them. True means the
// stored list really changed; an unknown group and an identical list both give false. The caller's
// setting is modified in place and holds the resolved inputs afterwards.
bool CBasicData::SetInputGroupInputInfo(unsigned char id, tagSInputGroupInputInfoSetting& setting)
{
    {
        // An early way out for an unknown id, before any card is asked. The lock ends with this
        // block, so the result is only provisional.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (findId(m_inputGroups, id) == m_inputGroups.end()) {
            return false;
        }
    }
    // The cards are consulted without the lock.
    filterInputGroup(setting.inputs);
    // Has to follow the filter, because resolving can create duplicates: if a group lists both
    // ports of a pair and one is active, both entries now name that port.
    remove_duplicates(setting.inputs);
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // Searched again because the group may have been deleted, or the list reallocated, while the
    // lock was released.
    const auto group = findId(m_inputGroups, id);
    if (group == m_inputGroups.end() || group->inputs == setting.inputs) {
        return false;
    }
    group->inputs = setting.inputs;
    return true;
}

bool CBasicData::SetInputGroupName(unsigned char id, tagSInputGroupNameSetting& setting)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto group = findId(m_inputGroups, id);
    // An unchanged name counts as no change, so a caller can use the result to decide whether
    // there is anything to report.
    if (group == m_inputGroups.end() || group->name == setting.name) {
        return false;
    }
    group->name = setting.name;
    return true;
}

// Copies the group out under the lock, so the caller can work on it freely; changes to the copy do
// not reach the stored group. On false, group is left as it was.
bool CBasicData::GetInputGroup(unsigned char id, tagSInputGroup& group)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto found = findId(m_inputGroups, id);
    if (found == m_inputGroups.end()) {
        return false;
    }
    group = *found;
    return true;
}

// Returns a copy of the list. updateInputGroup relies on this: it walks the copy while
// SetInputGroupInputInfo locks and alters the original.
std::vector<tagSInputGroup> CBasicData::GetInputGroups()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_inputGroups;
}

void CBasicData::GetInputGroupNumAndIds(uint8_t& count, std::vector<uint8_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    count = static_cast<uint8_t>(m_inputGroups.size());
    ids.clear();
    for (const tagSInputGroup& group : m_inputGroups) {
        ids.push_back(group.id);
    }
}

// Replaces inputs that name one port of a two-to-one pair by whichever port of the pair is active.
// It takes no lock, and touches only the vector it is given. True means at least one entry was
// matched to an active port, even if its values stayed the same; SetInputGroupInputInfo and
// LoadInputGroup both ignore the result.
bool CBasicData::filterInputGroup(std::vector<tagSIGInputInfo>& inputs)
{
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    if (device == nullptr) {
        return false;
    }
    // Only cards that choose one of two ports matter here. An entry on another card finds no match
    // below and passes through unchanged.
    std::vector<CInputBoardSimulator*> cards;
    for (CInputBoardSimulator* card : device->getSubBoardSimulators<CInputBoardSimulator*>(1)) {
        if (card->isPort2Sel1Board()) {
            cards.push_back(card);
        }
    }

    // The work is done on a copy, so that the early return for a failed pairing leaves the
    // caller's list untouched, including entries resolved before it.
    std::vector<tagSIGInputInfo> resolved = inputs;
    bool result = false;
    for (tagSIGInputInfo& entry : resolved) {
        const auto card = std::find_if(cards.begin(), cards.end(), [&entry](CInputBoardSimulator* c) {
            // Slot and board type must both match: an entry recorded for a different type of card
            // in the same slot is left alone.
            return c->GetSlot() == entry.slot && c->GetBoardType() == entry.boardType;
        });
        if (card == cards.end()) {
            continue;
        }
        CAbstractPortSimulator* port = (*card)->getPortSimulator<CAbstractPortSimulator*>(entry.portIdx);
        if (port == nullptr) {
            spdlog::error("CBasicData::updateInputGroup() portObj nullptr slot{} board{} videoIdx{}", entry.slot,
                          entry.boardType, entry.portIdx);
            continue;
        }
        auto* inputCard = dynamic_cast<CInputBoardSimulator*>(port->getBoard());
        if (inputCard == nullptr) {
            spdlog::error("CBasicData::filterInputGroup  portObj->getInputBoardSimulator() nullptr");
            continue;
        }
        // The four-port HDBaseT card pairs its ports by work mode: pair first. Any other card of
        // that type is a card this code does not understand, and nothing is changed.
        if (inputCard->GetBoardType() == kHDBaseTx4InputCard && !inputCard->updateMutexPort(port)) {
            return false;
        }
        // The flag has three states: active, inactive and not available. An empty optional must
        // not be read as inactive, or the entry could be moved to the partner without grounds.
        const std::optional<bool> active = inputCard->getSelectActiveFlag(port);
        CAbstractPortSimulator* partner = active.has_value() ? inputCard->getMutexPort(port) : nullptr;
        const std::optional<bool> partnerActive =
            partner != nullptr ? inputCard->getSelectActiveFlag(partner) : std::nullopt;
        // Checked before the missing partner, so each case gets its own log line. In both cases
        // the entry keeps its old values and the loop goes on with the next one.
        if (!active.has_value() || (partner != nullptr && !partnerActive.has_value())) {
            spdlog::error("CBasicData::updateInputGroup() getVideoSelectActive nullptr slot{} board{} videoIdx{}",
                          entry.slot, entry.boardType, entry.portIdx);
            continue;
        }
        if (partner == nullptr) {
            spdlog::error("CBasicData::updateInputGroup() getMutexPort nullptr slot{} board{} videoIdx{}", entry.slot,
                          entry.boardType, entry.portIdx);
            continue;
        }
        // The entry's own port wins if both are active. Say ports 2 and 3 form a pair and the
        // entry names 2: if only 3 is active, the entry takes the type and index of 3; if neither
        // is active, it stays at 2.
        if (*active) {
            entry.portType = port->GetPortType();
            entry.portIdx = port->GetPortIdxToBoard();
            result = true;
        } else if (*partnerActive) {
            entry.portType = partner->GetPortType();
            entry.portIdx = partner->GetPortIdxToBoard();
            result = true;
        }
    }
    inputs = std::move(resolved);
    return result;
}

// Uses the port only to decide whether an update is due: it must sit on a two-to-one input card
// and have a partner. After that every group is resolved again, not just those that contain the
// port. Must be called without m_dataMutex, which the calls below lock themselves and which is not
// recursive.
bool CBasicData::updateInputGroup(CAbstractPortSimulator* port)
{
    auto* card = port != nullptr ? dynamic_cast<CInputBoardSimulator*>(port->getBoard()) : nullptr;
    CAbstractPortSimulator* partner = card != nullptr ? card->getMutexPort(port) : nullptr;
    // A port whose board is not an input card passes this test and is caught by the next one, so
    // the two cases are logged differently.
    if (port == nullptr || (card != nullptr && partner == nullptr)) {
        spdlog::error("CBasicData::updateInputGroup portObj nullptr{} {}", port == nullptr, partner == nullptr);
        return false;
    }
    if (card == nullptr) {
        spdlog::error("CBasicData::updateInputGroup  portObj->getInputBoardSimulator() nullptr");
        return false;
    }
    if (!card->isPort2Sel1Board()) {
        return false;
    }
    if (card->GetBoardType() == kHDBaseTx4InputCard && !card->updateMutexPort(port)) {
        return false;
    }
    bool changed = false;
    for (const tagSInputGroup& group : GetInputGroups()) {
        // A fresh copy for each group, since SetInputGroupInputInfo rewrites the inputs it
        // receives.
        tagSInputGroupInputInfoSetting setting{group.id, group.inputs};
        // The call stands to the left of ||; the other way round, the first changed group would
        // keep all later groups from being updated.
        changed = SetInputGroupInputInfo(group.id, setting) || changed;
    }
    return changed;
}

// Brings the groups into line with cards that have just finished starting. However many ports and
// groups change, the host gets a single upload at the end, and none if nothing changed.
void CBasicData::onBoardHotPlug(const Message::tagSBoardHotPlug& message)
{
    CDeviceSimulator* device = m_hub != nullptr ? m_hub->getDeviceSimulator() : nullptr;
    if (device == nullptr) {
        return;
    }
    bool changed = false;
    for (const auto& [key, change] : message) {
        auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(key.slot, key.type, 1);
        // Other changes of a board are skipped; only one that carries the start-done flag leads to
        // its ports being examined.
        if (card == nullptr || !card->isPort2Sel1Board() || change.flags.count(SubBoardChange_StartDone) == 0) {
            continue;
        }
        for (CAbstractPortSimulator* port : card->getPortSimulators<CAbstractPortSimulator*>()) {
            // As in updateInputGroup, the call comes first so that it runs for each port even
            // after a change has been found.
            changed = updateInputGroup(port) || changed;
        }
    }
    // Not saved here: the groups go to the file with the next save of the basic data.
    if (changed) {
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload35b1>("CDetect35b1")}, UploadMethod_Active);
    }
}

bool CBasicData::DeleteInputBinding(unsigned char id)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto found = findId(m_inputBindings, id);
    if (found == m_inputBindings.end()) {
        return false;
    }
    m_inputBindings.erase(found);
    return true;
}

// True means that the binding exists, not that something changed: sending the same values twice
// succeeds twice. The name is not touched, and unlike group inputs the ports are stored as given,
// without resolving or removing duplicates.
bool CBasicData::SetInputBindingInputInfo(unsigned char id, tagSInputBindingInputInfoSetting& setting)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto binding = findId(m_inputBindings, id);
    if (binding == m_inputBindings.end()) {
        return false;
    }
    binding->width = setting.width;
    binding->height = setting.height;
    binding->inputWidth = setting.inputWidth;
    binding->inputHeight = setting.inputHeight;
    binding->rows = setting.rows;
    binding->cols = setting.cols;
    binding->ports = setting.ports;
    return true;
}

bool CBasicData::GetInputBinding(unsigned char id, tagSInputBinding& binding)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const auto found = findId(m_inputBindings, id);
    if (found == m_inputBindings.end()) {
        return false;
    }
    binding = *found;
    return true;
}

// Number and ids are read under one lock, so they describe the same state of the list. Earlier
// contents of ids are dropped.
void CBasicData::GetInputBindingNumAndIds(uint8_t& count, std::vector<uint8_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    count = static_cast<uint8_t>(m_inputBindings.size());
    ids.clear();
    for (const tagSInputBinding& binding : m_inputBindings) {
        ids.push_back(binding.id);
    }
}

void CBasicData::SaveInputBind(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // With no bindings, json is not touched at all, so no empty section is added to it.
    if (m_inputBindings.empty()) {
        return;
    }
    nlohmann::json& array = json["input_bind"];
    // Starts from an empty array, so entries already present under this key are replaced and not
    // added to.
    array = nlohmann::json::array();
    for (const tagSInputBinding& binding : m_inputBindings) {
        nlohmann::json ports = nlohmann::json::array();
        for (const tagSIBInputPortInfo& port : binding.ports) {
            ports.push_back({{"bind_input_slot", port.slot},
                             {"bind_input_board_type", port.boardType},
                             {"bind_input_type", port.inputType},
                             {"bind_input_index", port.inputIdx},
                             {"bind_clip_id", port.clipId},
                             {"bind_pos_width", port.posWidth},
                             {"bind_pos_height", port.posHeight},
                             {"bind_signal_width", port.signalWidth},
                             {"bind_signal_height", port.signalHeight}});
        }
        array.push_back({{"bind_id", binding.id},
                         {"bind_name", binding.name.ToString()},
                         {"bind_w", binding.width},
                         {"bind_h", binding.height},
                         {"bind_iw", binding.inputWidth},
                         {"bind_ih", binding.inputHeight},
                         {"bind_row", binding.rows},
                         {"bind_col", binding.cols},
                         {"port_info_vector", std::move(ports)}});
    }
}

void CBasicData::SaveInputGroup(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    // Same rule as for the bindings: without groups the section is not written.
    if (m_inputGroups.empty()) {
        return;
    }
    // The key's spelling is what stored files have always carried.
    nlohmann::json& array = json["intput_group"];
    array = nlohmann::json::array();
    for (const tagSInputGroup& group : m_inputGroups) {
        nlohmann::json inputs = nlohmann::json::array();
        for (const tagSIGInputInfo& input : group.inputs) {
            inputs.push_back({{"group_input_slot", input.slot},
                              {"group_input_board_type", input.boardType},
                              {"group_input_number", input.portType},
                              {"group_input_index", input.portIdx}});
        }
        array.push_back({{"group_id", group.id}, {"group_name", group.name}, {"port_info_vector", std::move(inputs)}});
    }
}

namespace {
// Whether a list section is a list; another type is logged, and the caller keeps what it has.
bool isList(const nlohmann::json& section, const char* key)
{
    if (!section.is_array()) {
        spdlog::warn("basic data: \"{}\" holds a {}, not a list; kept", key, section.type_name());
        return false;
    }
    return true;
}
}  // namespace

// Builds the complete list first and swaps it in at the end, so other threads see either the old
// bindings or the new ones. A missing or mistyped section keeps the current bindings, whereas an
// empty list clears them.
void CBasicData::LoadInputBind(const nlohmann::json& json)
{
    const nlohmann::json* section = member(json, "input_bind");
    if (section == nullptr || !isList(*section, "input_bind")) {
        return;
    }
    std::vector<tagSInputBinding> bindings;
    for (const nlohmann::json& element : *section) {
        tagSInputBinding binding;
        // An element without an id ends the list: what follows it is not trusted.
        if (!readNumber(element, "bind_id", binding.id)) {
            // Elements read so far are still used: if the second of three has no id, the result is
            // a list of one binding.
            break;
        }
        std::string name;
        if (readString(element, "bind_name", name)) {
            binding.name.Set(name);
        }
        readNumber(element, "bind_w", binding.width);
        readNumber(element, "bind_h", binding.height);
        readNumber(element, "bind_iw", binding.inputWidth);
        readNumber(element, "bind_ih", binding.inputHeight);
        readNumber(element, "bind_row", binding.rows);
        readNumber(element, "bind_col", binding.cols);
        const nlohmann::json* ports = member(element, "port_info_vector");
        // A missing or mistyped port list costs only the ports; the binding itself is still
        // loaded.
        if (ports != nullptr && isList(*ports, "port_info_vector")) {
            for (const nlohmann::json& item : *ports) {
                tagSIBInputPortInfo port;
                readNumber(item, "bind_input_slot", port.slot);
                readNumber(item, "bind_input_board_type", port.boardType);
                readNumber(item, "bind_input_type", port.inputType);
                readNumber(item, "bind_input_index", port.inputIdx);
                readNumber(item, "bind_clip_id", port.clipId);
                readNumber(item, "bind_pos_width", port.posWidth);
                readNumber(item, "bind_pos_height", port.posHeight);
                readNumber(item, "bind_signal_width", port.signalWidth);
                readNumber(item, "bind_signal_height", port.signalHeight);
                binding.ports.push_back(port);
            }
        }
        bindings.push_back(std::move(binding));
    }
    {
        // Parsing needs no lock, because it works on local data; only the move into the member
        // does.
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_inputBindings = std::move(bindings);
    }
    spdlog::debug("LoadInputBind");
}

// Works like LoadInputBind, with one more step: the stored inputs are resolved to the active ports
// before the groups are published.
void CBasicData::LoadInputGroup(const nlohmann::json& json)
{
    const nlohmann::json* section = member(json, "intput_group");
    if (section == nullptr || !isList(*section, "intput_group")) {
        return;
    }
    std::vector<tagSInputGroup> groups;
    for (const nlohmann::json& element : *section) {
        tagSInputGroup group;
        if (!readNumber(element, "group_id", group.id)) {
            break;
        }
        readString(element, "group_name", group.name);
        const nlohmann::json* inputs = member(element, "port_info_vector");
        if (inputs != nullptr && isList(*inputs, "port_info_vector")) {
            for (const nlohmann::json& item : *inputs) {
                tagSIGInputInfo input;
                readNumber(item, "group_input_slot", input.slot);
                readNumber(item, "group_input_board_type", input.boardType);
                readNumber(item, "group_input_number", input.portType);
                readNumber(item, "group_input_index", input.portIdx);
                group.inputs.push_back(input);
            }
        }
        groups.push_back(std::move(group));
    }
    for (tagSInputGroup& group : groups) {
        // Runs on the local list, before the lock is taken, so that the cards are not consulted
        // while m_dataMutex is held. If the device is not available, the inputs stay as the file
        // has them.
        filterInputGroup(group.inputs);
    }
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_inputGroups = std::move(groups);
    }
    spdlog::debug("LoadInputGroup");
}
