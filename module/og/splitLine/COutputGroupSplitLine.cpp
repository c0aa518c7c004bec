/*
 * Keeps a screen's split lines, its output-port split lines and a list of numbered custom sets,
 * all guarded by m_lock. Getters take it shared and return copies; methods that change state take
 * it exclusively, and the setters report whether a value changed. listOf() and findSet() take no
 * lock and return pointers into the guarded data, so their callers must hold it for as long as
 * they use the result. Saving and loading go through the public methods and must not hold the lock
 * themselves. The JSON carries the screen lines and the custom sets, not the output-port lines.
 */
#include "module/og/splitLine/COutputGroupSplitLine.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <set>
#include <typeinfo>

namespace {

// Highest id given to a saved set, and also the number of ids tried, since the search runs over 1
// to 255 and leaves out 0.
constexpr uint8_t kLastCandidate = 255;

// Callers hold m_lock exclusively, so no other change can come between the comparison and the
// store.
template <class Field, class Value>
bool storeIfChanged(Field& field, const Value& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// A number as a byte (its low 8 bits); `fallback` for a missing key or another type.
uint8_t byteOf(const nlohmann::json& object, const char* key, uint8_t fallback = 0)
{
    const auto found = object.find(key);
    uint8_t value = fallback;
    if (found == object.end() || !IBaseStoreParam::jsonToByte(*found, value)) {
        return fallback;
    }
    return value;
}

// An array of numbers as u16 positions, at most `limit` of them; empty for a missing key or another
// type. Elements that are not numbers count as 0.
std::vector<uint16_t> positionsOf(const nlohmann::json& object, const char* key, std::size_t limit = SIZE_MAX)
{
    std::vector<uint16_t> positions;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return positions;
    }
    for (const nlohmann::json& element : *found) {
        // Tested before each push, so a limit of 0 gives an empty list.
        if (positions.size() >= limit) {
            break;
        }
        uint64_t bits = 0;
        // A non-number still takes a place, which keeps the later positions at their index. The
        // cast keeps the low 16 bits.
        positions.push_back(IBaseStoreParam::jsonToBits(element, bits) ? static_cast<uint16_t>(bits) : 0);
    }
    return positions;
}

}  // namespace

// The paths are set only for a screen with a save directory; a null screen is accepted and gets
// none.
COutputGroupSplitLine::COutputGroupSplitLine(COutputGroup* screen)
{
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/ogSplitLine.json";
    }
}

// The screen lines are replaced whole, including the show flag, while the output-port lines lose
// their positions but keep their flag. Numbering of saved sets starts again at 1.
void COutputGroupSplitLine::init()
{
    std::unique_lock lock(m_lock);
    m_screen = tagSOGSplitLineInfo{};
    m_port.horizontal.clear();
    m_port.vertical.clear();
    m_custom.clear();
    m_lastCustomId = 0;
}

// Null for a direction that is neither kHorizontal nor kVertical; the setters turn that into
// false.
std::vector<uint16_t>* COutputGroupSplitLine::listOf(tagSOGSplitLineInfo& info, uint8_t direction)
{
    if (direction == kHorizontal) {
        return &info.horizontal;
    }
    return direction == kVertical ? &info.vertical : nullptr;
}

std::vector<uint16_t>* COutputGroupSplitLine::listOf(tagSCustomLayerSplitLineInfo& set, uint8_t direction)
{
    if (direction == kHorizontal) {
        return &set.horizontal;
    }
    return direction == kVertical ? &set.vertical : nullptr;
}

// The pointer is valid only until m_custom grows or shrinks, since both can move the elements of a
// vector.
tagSCustomLayerSplitLineInfo* COutputGroupSplitLine::findSet(uint8_t id)
{
    const auto found = std::find_if(m_custom.begin(), m_custom.end(),
                                    [id](const tagSCustomLayerSplitLineInfo& set) { return set.id == id; });
    return found == m_custom.end() ? nullptr : &*found;
}

tagSOGSplitLineInfo COutputGroupSplitLine::GetSplitLineInfo() const
{
    std::shared_lock lock(m_lock);
    return m_screen;
}

void COutputGroupSplitLine::SetSplitLineInfo(const tagSOGSplitLineInfo& info)
{
    std::unique_lock lock(m_lock);
    m_screen = info;
}

bool COutputGroupSplitLine::EnableSplitLine(int show)
{
    std::unique_lock lock(m_lock);
    // The flag is narrowed before the comparison, so 256 counts as 0.
    return storeIfChanged(m_screen.show, static_cast<uint8_t>(show));
}

bool COutputGroupSplitLine::SetSplitLinePos(uint8_t direction, const std::vector<uint16_t>& positions)
{
    std::unique_lock lock(m_lock);
    std::vector<uint16_t>* list = listOf(m_screen, direction);
    return list != nullptr && storeIfChanged(*list, positions);
}

tagSOGSplitLineInfo COutputGroupSplitLine::GetOutputPortSplitLineInfo() const
{
    std::shared_lock lock(m_lock);
    return m_port;
}

bool COutputGroupSplitLine::EnableOutputPortSplitLine(int show)
{
    std::unique_lock lock(m_lock);
    return storeIfChanged(m_port.show, static_cast<uint8_t>(show));
}

bool COutputGroupSplitLine::SetOutputPortSplitLinePos(uint8_t direction, const std::vector<uint16_t>& positions)
{
    std::unique_lock lock(m_lock);
    std::vector<uint16_t>* list = listOf(m_port, direction);
    return list != nullptr && storeIfChanged(*list, positions);
}

std::vector<tagSCustomLayerSplitLineInfo> COutputGroupSplitLine::GetCustomLayerSplitLines() const
{
    std::shared_lock lock(m_lock);
    return m_custom;
}

// Refusing a known id keeps ids unique, which findSet() relies on as it stops at the first match.
// m_lastCustomId is not touched.
bool COutputGroupSplitLine::NewCustomLayerSplitLineById(uint8_t id)
{
    std::unique_lock lock(m_lock);
    if (findSet(id) != nullptr) {
        return false;
    }
    tagSCustomLayerSplitLineInfo set;
    set.id = id;
    m_custom.push_back(set);
    return true;
}

bool COutputGroupSplitLine::EnableCustomLayerSplitLine(uint8_t id, uint8_t show)
{
    std::unique_lock lock(m_lock);
    tagSCustomLayerSplitLineInfo* set = findSet(id);
    // False covers both an unknown id and an unchanged flag.
    return set != nullptr && storeIfChanged(set->show, show);
}

bool COutputGroupSplitLine::SetCustomLayerSplitLinePos(uint8_t id, uint8_t direction,
                                                       const std::vector<uint16_t>& positions)
{
    std::unique_lock lock(m_lock);
    tagSCustomLayerSplitLineInfo* set = findSet(id);
    std::vector<uint16_t>* list = set != nullptr ? listOf(*set, direction) : nullptr;
    return list != nullptr && storeIfChanged(*list, positions);
}

void COutputGroupSplitLine::SaveCurrentLayerSplitLine()
{
    std::unique_lock lock(m_lock);
    std::set<uint8_t> used;
    for (const tagSCustomLayerSplitLineInfo& set : m_custom) {
        used.insert(set.id);
    }
    // The search starts after the id given last, so a freed id is not reused at once: after sets
    // 1, 2 and 3, deleting 3 and saving again gives 4. After 255 it wraps to 1, and 255 steps
    // visit each id from 1 to 255 once.
    uint8_t candidate = m_lastCustomId;
    bool found = false;
    for (int tried = 0; tried < kLastCandidate; ++tried) {
        candidate = candidate == kLastCandidate ? 1 : static_cast<uint8_t>(candidate + 1);
        if (used.count(candidate) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        // Every id is in use: the oldest set makes room.
        candidate = m_custom.front().id;
        // The list cannot be empty here, because 255 ids are in use. The id is copied before the
        // erase, which destroys the element it came from, and the new set takes it over at the end
        // of the list.
        m_custom.erase(m_custom.begin());
    }
    m_lastCustomId = candidate;
    m_custom.push_back({candidate, m_screen.show, m_screen.horizontal, m_screen.vertical});
}

bool COutputGroupSplitLine::LoadCustomLayerSplitLine(uint8_t id)
{
    std::unique_lock lock(m_lock);
    const tagSCustomLayerSplitLineInfo* set = findSet(id);
    if (set == nullptr) {
        return false;
    }
    // Overwrites the screen lines without comparing them, and the set itself stays in the list.
    m_screen = {set->show, set->horizontal, set->vertical};
    return true;
}

bool COutputGroupSplitLine::DeleteCustomLayerSplitLine(uint8_t id)
{
    std::unique_lock lock(m_lock);
    // Searches by iterator instead of calling findSet(), because erase() needs one.
    const auto found = std::find_if(m_custom.begin(), m_custom.end(),
                                    [id](const tagSCustomLayerSplitLineInfo& set) { return set.id == id; });
    if (found == m_custom.end()) {
        return false;
    }
    m_custom.erase(found);
    return true;
}

// Unlike init(), this keeps m_lastCustomId, so numbering goes on from the last id given.
void COutputGroupSplitLine::ClearCustomLayerSplitLine()
{
    std::unique_lock lock(m_lock);
    m_custom.clear();
}

bool COutputGroupSplitLine::paramToJson(nlohmann::json& json)
{
    // Each getter locks for its own copy, so the JSON is built without blocking other users of the
    // object.
    const tagSOGSplitLineInfo screen = GetSplitLineInfo();
    const std::vector<tagSCustomLayerSplitLineInfo> sets = GetCustomLayerSplitLines();
    // The key spellings, vLIneCnt included, have to match those in loadParamFromJson(): a count
    // under another name would be read as 0 and give no lines.
    json["OGSplitLine"] = {
        {"OGSplitLine_bshow", screen.show},
        {"OGSplitLine_hLineCnt", screen.horizontal.size()},
        {"OGSplitLine_vLIneCnt", screen.vertical.size()},
        {"OGSplitLine_hPosition", screen.horizontal},
        {"OGSplitLine_vPosition", screen.vertical},
    };
    nlohmann::json custom = nlohmann::json::array();
    for (const tagSCustomLayerSplitLineInfo& set : sets) {
        custom.push_back({
            {"OGCustomLayerSplitLine_id", set.id},
            {"OGCustomLayerSplitLine_bshow", set.show},
            {"OGCustomLayerSplitLine_hLineCnt", set.horizontal.size()},
            {"OGCustomLayerSplitLine_vLIneCnt", set.vertical.size()},
            {"OGCustomLayerSplitLine_hPosition", set.horizontal},
            {"OGCustomLayerSplitLine_vPosition", set.vertical},
        });
    }
    json["OGCustomLayerSplitLine"] = custom;
    return true;
}

bool COutputGroupSplitLine::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("tarvik {}::{}", typeid(*this).name(), "loadParamFromJson");
    // A missing or null section returns false before any setter runs, so the current lines stay as
    // they are.
    if (!json.is_object() || !json.contains("OGSplitLine")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const nlohmann::json screen = json["OGSplitLine"];
    if (screen.is_null()) {
        return false;
    }
    if (screen.is_object()) {
        // A missing flag is read as 0. With a count of 2 and three stored positions, the calls
        // below load the first two.
        EnableSplitLine(byteOf(screen, "OGSplitLine_bshow"));
        // The count bounds the list: a missing count gives no lines.
        SetSplitLinePos(kHorizontal,
                        positionsOf(screen, "OGSplitLine_hPosition", byteOf(screen, "OGSplitLine_hLineCnt")));
        SetSplitLinePos(kVertical,
                        positionsOf(screen, "OGSplitLine_vPosition", byteOf(screen, "OGSplitLine_vLIneCnt")));
    } else {
        // A section that is present but neither null nor an object clears the screen lines, and
        // the load still succeeds.
        EnableSplitLine(0);
        SetSplitLinePos(kHorizontal, {});
        SetSplitLinePos(kVertical, {});
    }
    spdlog::debug("LoadOGSplitLine");
    spdlog::info("tarvik {}::{}", typeid(*this).name(), "loadParamFromJson");
    // The custom sets are optional, and those already in memory are not cleared first.
    const auto custom = json.find("OGCustomLayerSplitLine");
    if (custom != json.end() && custom->is_array()) {
        for (const nlohmann::json& element : *custom) {
            if (!element.is_object()) {
                continue;
            }
            const uint8_t id = byteOf(element, "OGCustomLayerSplitLine_id");
            // The result is not needed: if the id already exists, the setters below overwrite that
            // set, so the last of two entries with one id wins. An entry without an id is loaded
            // as id 0.
            NewCustomLayerSplitLineById(id);
            EnableCustomLayerSplitLine(id, byteOf(element, "OGCustomLayerSplitLine_bshow"));
            // No limit is passed, so the length of the array decides and the stored counts of a
            // custom set are not read.
            SetCustomLayerSplitLinePos(id, kHorizontal, positionsOf(element, "OGCustomLayerSplitLine_hPosition"));
            SetCustomLayerSplitLinePos(id, kVertical, positionsOf(element, "OGCustomLayerSplitLine_vPosition"));
        }
    }
    return true;
}
