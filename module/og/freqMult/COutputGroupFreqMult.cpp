/*
 * Holds the frequency multiplication of one screen and converts it to and from JSON. Every setter
 * that stores goes through store, which compares and writes under m_mutex and reports a change;
 * readers get a copy taken under the same mutex. Saving therefore works on one such copy, and
 * loading fills a local structure that replaces the held one in a single step. The automatic state
 * shares the mutex but takes no part in either conversion.
 */
#include "module/og/freqMult/COutputGroupFreqMult.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

namespace {
// These spellings are the file format: a key changed here would no longer be found in files
// already saved, and its value would load as 0.
constexpr const char* kRoot = "og_frame_muti";
constexpr const char* kEnable = "og_frame_muti_enable";
constexpr const char* kMode = "og_frame_muti_mode";
constexpr const char* kMultiple = "og_frame_mutiple";
constexpr const char* kRemapEnable = "og_frame_muti_enable_frame";
constexpr const char* kRemapMultiple = "og_frame_muti_muutiple";
constexpr const char* kContent = "og_frame_muti_content";
constexpr const char* kRgb = "og_frame_muti_rgb";
constexpr const char* kCoordinate = "og_frame_muti_coordinate";

// The value under `key` of `object` when it is a number; null when the key is absent or null.
// A value of another type is skipped with a log, leaving the field at its reset value.
const nlohmann::json* numberAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    if (!found->is_number()) {
        spdlog::error("COutputGroupFreqMult {} is not a number, skipped", key);
        return nullptr;
    }
    // Points into `object`, so it may be used only while that JSON lives and is not changed.
    return &*found;
}

template <typename T>
T numberOr0(const nlohmann::json& object, const char* key)
{
    uint64_t bits = 0;
    const nlohmann::json* value = numberAt(object, key);
    if (value == nullptr || !IBaseStoreParam::jsonToBits(*value, bits)) {
        return T{0};
    }
    // The cast keeps the low bits that fit T; bits of 300, for example, become 44 in a uint8_t.
    return static_cast<T>(bits);
}

// Element `index` of the array under `key`, or null when there is none or it is null.
const nlohmann::json* elementAt(const nlohmann::json& object, const char* key, std::size_t index)
{
    const auto found = object.find(key);
    // The size test comes before the element is touched, so an array shorter than ten gives null
    // for the entries it lacks.
    if (found == object.end() || !found->is_array() || index >= found->size() || (*found)[index].is_null()) {
        return nullptr;
    }
    return &(*found)[index];
}
}  // namespace

COutputGroupFreqMult::COutputGroupFreqMult(COutputGroup* screen) : m_screen(screen)
{
    const std::string dir = screen != nullptr ? screen->getSaveDir() : std::string();
    // Without a screen or a folder the store path is left alone. A folder of /a would give
    // /a/ogFreqMult.json.
    if (!dir.empty()) {
        m_storeDir = dir;
        m_storePath = dir + "/ogFreqMult.json";
    }
    setSaveEnabled(true);
}

void COutputGroupFreqMult::init()
{
    std::lock_guard lock(m_mutex);
    m_info = tagSOGFreqMultInfo{};
}

tagSOGFreqMultInfo COutputGroupFreqMult::GetFreqMultInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

// `field` must be a member guarded by m_mutex, and the caller must not hold that mutex, as a
// std::mutex cannot be locked twice by one thread. Comparing and writing under one lock means that
// of two threads storing the same new value just one reports the change.
template <typename T>
bool COutputGroupFreqMult::store(T& field, const T& value)
{
    std::lock_guard lock(m_mutex);
    const bool changed = !(field == value);
    field = value;
    return changed;
}

bool COutputGroupFreqMult::EnableFreqMult(uint8_t enable)
{
    return store(m_info.enable, enable);
}

bool COutputGroupFreqMult::SetFreqMultMode(uint8_t mode)
{
    return store(m_info.mode, mode);
}

bool COutputGroupFreqMult::SetFreqMultMultiple(uint8_t multiple)
{
    // A multiple is a count, not an index, so 10 passes and 11 is refused, whereas entry indexes
    // end at 9.
    if (multiple > kSubFrames) {
        spdlog::error("COutputGroupFreqMult::SetFreqMultMultiple {} refused: the tables hold {} entries", multiple,
                      kSubFrames);
        return false;
    }
    return store(m_info.multiple, multiple);
}

bool COutputGroupFreqMult::EnableFrameRemapping(uint8_t enable)
{
    return store(m_info.enableFrame, enable);
}

bool COutputGroupFreqMult::SetFrameRemappingMultiple(uint8_t multiple)
{
    return store(m_info.frameMultiple, multiple);
}

bool COutputGroupFreqMult::SetFreqMultContent(uint8_t index, uint8_t content)
{
    // The && keeps content[index] from being evaluated for an index of 10 or more.
    return index < kSubFrames && store(m_info.content[index], content);
}

bool COutputGroupFreqMult::SetFreqMultRGB(uint8_t index, const tagSOGFreqMultRGB& rgb)
{
    return index < kSubFrames && store(m_info.rgb[index], rgb);
}

bool COutputGroupFreqMult::SetFreqMultCoordinate(uint8_t index, const tagSOGFreqMultCoordinate& coordinate)
{
    return index < kSubFrames && store(m_info.coordinate[index], coordinate);
}

bool COutputGroupFreqMult::UpdateAutoFreqMultInfo(const tagUAutoFreqMultInfo* info)
{
    return info != nullptr && store(m_auto, *info);
}

uint8_t COutputGroupFreqMult::GetAutoFreqMultInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_auto;
}

bool COutputGroupFreqMult::paramToJson(nlohmann::json& json)
{
    // One copy is taken first, so the saved values belong to one moment and the mutex is free
    // while the JSON is built.
    const tagSOGFreqMultInfo info = GetFreqMultInfo();
    nlohmann::json object;
    object[kEnable] = info.enable;
    object[kMode] = info.mode;
    object[kMultiple] = info.multiple;
    object[kRemapEnable] = info.enableFrame;
    object[kRemapMultiple] = info.frameMultiple;
    nlohmann::json content = nlohmann::json::array();
    nlohmann::json rgb = nlohmann::json::array();
    nlohmann::json coordinate = nlohmann::json::array();
    // All ten entries are written even when the multiple is lower, so the array position is the
    // entry index on loading.
    for (std::size_t i = 0; i < kSubFrames; ++i) {
        content.push_back(info.content[i]);
        rgb.push_back({{"og_frame_muti_r", info.rgb[i].r},
                       {"og_frame_muti_g", info.rgb[i].g},
                       {"og_frame_muti_b", info.rgb[i].b}});
        coordinate.push_back({{"og_frame_muti_x", info.coordinate[i].x}, {"og_frame_muti_y", info.coordinate[i].y}});
    }
    object[kContent] = std::move(content);
    object[kRgb] = std::move(rgb);
    object[kCoordinate] = std::move(coordinate);
    json[kRoot] = std::move(object);
    return true;
}

bool COutputGroupFreqMult::loadParamFromJson(const nlohmann::json& json)
{
    init();
    spdlog::info("tarvik COutputGroupFreqMult::loadParamFromJson start");
    const auto root = json.is_object() ? json.find(kRoot) : json.end();
    // init has already zeroed the fields, so this failure leaves 0 everywhere and not the earlier
    // values.
    if (!json.is_object() || root == json.end()) {
        spdlog::error("JSON data does not contain key '{}'", kRoot);
        return false;
    }
    const nlohmann::json& object = *root;
    tagSOGFreqMultInfo info;
    info.enable = numberOr0<uint8_t>(object, kEnable);
    info.mode = numberOr0<uint8_t>(object, kMode);
    info.enableFrame = numberOr0<uint8_t>(object, kRemapEnable);
    info.frameMultiple = numberOr0<uint8_t>(object, kRemapMultiple);
    info.multiple = numberOr0<uint8_t>(object, kMultiple);
    if (info.multiple > kSubFrames) {
        spdlog::error("COutputGroupFreqMult::loadParamFromJson multiple {} refused: the tables hold {} entries",
                      info.multiple, kSubFrames);
        // A multiple of 11 in the file becomes 0 while the other fields still load; the setter, by
        // contrast, keeps the multiple it had.
        info.multiple = 0;
    }
    if (object.is_object()) {
        for (std::size_t i = 0; i < kSubFrames; ++i) {
            if (const nlohmann::json* content = elementAt(object, kContent, i)) {
                uint64_t bits = 0;
                if (jsonToBits(*content, bits)) {
                    info.content[i] = static_cast<uint8_t>(bits);
                }
            }
            if (const nlohmann::json* rgb = elementAt(object, kRgb, i)) {
                info.rgb[i] = {numberOr0<uint16_t>(*rgb, "og_frame_muti_r"),
                               numberOr0<uint16_t>(*rgb, "og_frame_muti_g"),
                               numberOr0<uint16_t>(*rgb, "og_frame_muti_b")};
            }
            if (const nlohmann::json* position = elementAt(object, kCoordinate, i)) {
                info.coordinate[i] = {numberOr0<uint32_t>(*position, "og_frame_muti_x"),
                                      numberOr0<uint32_t>(*position, "og_frame_muti_y")};
            }
        }
    }
    {
        // Readers see either the zeros from init or the complete loaded set, never a half-filled
        // one.
        std::lock_guard lock(m_mutex);
        m_info = info;
    }
    spdlog::debug("LoadOGMutiInfo");
    spdlog::info("tarvik COutputGroupFreqMult::loadParamFromJson end");
    return true;
}
