/*
 * Holds the basic settings of one screen and moves them between memory, JSON and the callers that
 * change them. One mutex covers id, name, type, layout and EDID, so a save or load handles them as
 * one consistent set, while vector position, delay status and batch flag are atomics. A setter
 * compares and stores in one step and answers whether the value differed. The batch part has a
 * second mutex: kinds of parameters are collected with SetSendParamFlag until FlushSendParamFlag
 * hands them over together.
 */
#include "module/og/basePara/COutputGroupBasePara.h"

#include "module/og/outputGroup/COutputGroup.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
const char* const kFileName = "ogParam.json";

// A JSON number as an unsigned value of `Width` bits (its low bits, as the files have always been
// read); false for every other type.
template <class Width>
bool jsonToUnsigned(const nlohmann::json& value, Width& out)
{
    // `out` is written on the paths that return true and on no other, so a caller may pass a live
    // field and keep its old value on failure. The cast drops high bits: 300 read into a uint8_t
    // gives 44.
    if (value.is_number_unsigned()) {
        out = static_cast<Width>(value.get<uint64_t>());
        return true;
    }
    // Unsigned numbers have already returned above, which leaves the negative ones here: -1
    // becomes 255 in a uint8_t and 65535 in a uint16_t.
    if (value.is_number_integer()) {
        out = static_cast<Width>(value.get<int64_t>());
        return true;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Converting a double outside the int64_t range is undefined behaviour, so NaN, infinities
        // and magnitudes from 9.2e18 (just under 2^63) are refused first. What passes is cut
        // toward zero: 2.9 gives 2.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            return false;
        }
        out = static_cast<Width>(static_cast<int64_t>(number));
        return true;
    }
    return false;
}

// The member `key` of `object` when `object` is an object that has it; null otherwise.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    // find() is skipped for arrays, strings and numbers, so lookups can be chained through a
    // damaged file. The result points into `object` and is valid as long as that JSON is neither
    // changed nor destroyed.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
}
}  // namespace

COutputGroupBasePara::COutputGroupBasePara(COutputGroup* screen)
{
    // The folder is read once, here, and the pointer is not kept. With the folder "a/b" the path
    // becomes "a/b/ogParam.json"; without a folder both path members keep their initial values.
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/" + kFileName;
    }
}

void COutputGroupBasePara::init()
{
    {
        // The braces end the lock before the atomics below are reset, as those do not depend on
        // it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_name.clear();
        m_layoutMode = 0;
        m_layoutEnable = 0;
        m_edid = tagSOGEDID{};
    }
    m_og0Delay = 0;
    // The held kinds stay: the next flush sends them.
    m_batchFlag = 0;
}

bool COutputGroupBasePara::paramToJson(nlohmann::json& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    nlohmann::json edid = {{"OGEDIDInfo_freq", m_edid.freq},
                           {"OGEDIDInfo_width", m_edid.width},
                           {"OGEDIDInfo_height", m_edid.height},
                           {"OGEDIDInfo_flag", m_edid.flag},
                           {"OGEDIDInfo_data", m_edid.data}};
    // Replaces the whole "outputGroupInfo" member and leaves other keys of `json` alone. The
    // doubled inner braces matter: a single pair holding a string key and a string value would
    // become a two-element array, which the loader would not accept as an object. The key names
    // must match those in loadParamFromJson.
    json["outputGroupInfo"] = {
        {"OGName", {{"OGName_name", m_name}}},
        {"OGScreenType",
         {{"OGScreenType_screenType", static_cast<int>(m_screenType)}, {"OGScreenType_layoutMode", m_layoutMode}}},
        {"OGEDIDInfo", std::move(edid)},
        {"og_misc", {{"layoutEnable", m_layoutEnable}}},
        {"og_vector_position", m_vectorPosition.load()},
    };
    return true;
}

bool COutputGroupBasePara::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("tarvik  COutputGroupBasePara::loadParamFromJson");
    const nlohmann::json* info = member(json, "outputGroupInfo");
    if (info == nullptr) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    // Taken after the root check and held to the end, so a getter sees the mutex-guarded fields
    // either before or after the load, never half way.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const nlohmann::json* type = member(*info, "OGScreenType")) {
        uint8_t value = 0;
        if (const nlohmann::json* screenType = member(*type, "OGScreenType_screenType");
            screenType != nullptr && jsonToUnsigned(*screenType, value)) {
            // The enum has a fixed uint8_t base, so casting a byte without a matching enumerator
            // is well defined; no range check is made here.
            m_screenType = static_cast<EOgScreenType>(value);
        }
        if (const nlohmann::json* mode = member(*type, "OGScreenType_layoutMode");
            mode != nullptr && jsonToUnsigned(*mode, value)) {
            m_layoutMode = value != 0 ? 1 : 0;
        }
    }
    const nlohmann::json* name = member(*info, "OGName");
    const nlohmann::json* nameText = name != nullptr ? member(*name, "OGName_name") : nullptr;
    if (nameText != nullptr && nameText->is_string()) {
        m_name = nameText->get<std::string>();
    } else {
        spdlog::warn("loadParamFromJson this->m_OGInfoData.OGName.name failed");
    }
    if (const nlohmann::json* edid = member(*info, "OGEDIDInfo")) {
        const std::pair<const char*, uint16_t*> fields[] = {{"OGEDIDInfo_freq", &m_edid.freq},
                                                            {"OGEDIDInfo_width", &m_edid.width},
                                                            {"OGEDIDInfo_height", &m_edid.height},
                                                            {"OGEDIDInfo_flag", &m_edid.flag}};
        // The result of the conversion is ignored on purpose of the contract: a value of the wrong
        // type leaves its field as it was, and the remaining fields are still read.
        for (const auto& [key, field] : fields) {
            if (const nlohmann::json* value = member(*edid, key)) {
                jsonToUnsigned(*value, *field);
            }
        }
        if (const nlohmann::json* data = member(*edid, "OGEDIDInfo_data"); data != nullptr && data->is_array()) {
            // Cleared first so that a shorter array leaves no tail of the previous record: with
            // 128 entries the last 128 bytes are 0. Entries past the 256th are ignored, and one
            // that is not a number stays 0.
            m_edid.data.fill(0);
            const std::size_t count = std::min(data->size(), m_edid.data.size());
            for (std::size_t i = 0; i < count; ++i) {
                jsonToUnsigned((*data)[i], m_edid.data[i]);
            }
        }
    }
    // The defaulted comparison of tagSOGEDID includes this field. A leftover value would make
    // SetOGEDID report a change for a record that is otherwise equal.
    m_edid.reserved = 0;
    if (const nlohmann::json* misc = member(*info, "og_misc")) {
        uint8_t enable = 0;
        if (const nlohmann::json* value = member(*misc, "layoutEnable");
            value != nullptr && jsonToUnsigned(*value, enable)) {
            m_layoutEnable = enable != 0 ? 1 : 0;
        }
    }
    uint64_t position = 0;
    if (const nlohmann::json* value = member(*info, "og_vector_position");
        value != nullptr && jsonToUnsigned(*value, position)) {
        // Apart from its initial 0, this is the one place where the class assigns the vector
        // position; init leaves it alone.
        m_vectorPosition = position;
    }
    return true;
}

bool COutputGroupBasePara::setOutputGroupIdx(SScreenGroupId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = !(m_id == id);
    m_id = id;
    return changed;
}

SScreenGroupId COutputGroupBasePara::getOutputGroupIdx() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_id;
}

bool COutputGroupBasePara::SetOGName(const SOGName& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comparison and assignment share one lock. Were they separate, another thread could store a
    // name in between and the reported change would be wrong.
    const bool changed = m_name != name;
    m_name = name;
    return changed;
}

SOGName COutputGroupBasePara::GetOGName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

bool COutputGroupBasePara::SetOGScreenType(EOgScreenType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = m_screenType != type;
    m_screenType = type;
    return changed;
}

EOgScreenType COutputGroupBasePara::GetOGScreenType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_screenType;
}

bool COutputGroupBasePara::SetLayoutMode(uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = m_layoutMode != mode;
    m_layoutMode = mode != 0 ? 1 : 0;
    return changed;
}

uint8_t COutputGroupBasePara::GetLayoutMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layoutMode;
}

bool COutputGroupBasePara::EnableLayout(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed = m_layoutEnable != enable;
    m_layoutEnable = enable != 0 ? 1 : 0;
    return changed;
}

uint8_t COutputGroupBasePara::GetEnableLayout() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layoutEnable;
}

bool COutputGroupBasePara::SetOGEDID(const tagSOGEDID& edid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compares the full record, including the 256 data bytes, so a single differing byte counts as
    // a change.
    if (m_edid == edid) {
        return false;
    }
    m_edid = edid;
    return true;
}

tagSOGEDID COutputGroupBasePara::GetOGEDID() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_edid;
}

bool COutputGroupBasePara::SetOG0DelayStaute(uint8_t status)
{
    // exchange stores the new status and returns the previous one atomically, which gives the
    // change report without the mutex.
    return m_og0Delay.exchange(status) != status;
}

uint16_t COutputGroupBasePara::GetOG0Delay() const
{
    return m_og0Delay.load();
}

void COutputGroupBasePara::SetBatchFlag(uint8_t flag)
{
    // Touches the flag alone. Closing a batch with 0 neither sends nor drops the held kinds; they
    // wait for FlushSendParamFlag.
    m_batchFlag = flag;
}

bool COutputGroupBasePara::GetBatchEnd() const
{
    return m_batchFlag.load() == 0;
}

void COutputGroupBasePara::SetSendParamFlag(const std::set<EFpgaParam>& params)
{
    std::lock_guard<std::mutex> lock(m_heldMutex);
    // Being a set, it keeps a kind named by several commands once: {A, B} followed by {B, C} holds
    // A, B and C.
    m_heldParams.insert(params.begin(), params.end());
}

std::set<EFpgaParam> COutputGroupBasePara::FlushSendParamFlag()
{
    std::lock_guard<std::mutex> lock(m_heldMutex);
    std::set<EFpgaParam> held;
    // The swap happens under the lock, so a kind added at the same moment lands either in this
    // result or in the next one and is not lost.
    held.swap(m_heldParams);
    return held;
}
