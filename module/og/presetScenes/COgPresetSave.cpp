// The preset files: the index ogPreset.json (and its older layout that held the presets inline),
// and one file per preset with its header and its screen snapshot.
#include "module/og/presetScenes/COutputGroupPreset.h"

#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <type_traits>

namespace {

using nlohmann::json;

// A JSON number in `field` (a floating one truncated toward zero for an integer field); any other
// value, or a missing key, leaves the field as it is.
template <class Field>
bool take(const json& object, const char* key, Field& field)
{
    // A lookup in something that is not an object ends here, so the loaders below can pass on
    // whatever element the file holds: a string or a number in place of a section leaves the
    // fields at their earlier values.
    if (!object.is_object()) {
        return false;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return false;
    }
    // A floating field takes the number directly. For an integer field 2.9 becomes 2 and -2.9
    // becomes -2 by way of int64_t, and the last cast keeps only the low bits: 300 read into a
    // uint8_t gives 44, -1 read into a uint16_t gives 65535. No range is checked here, so a caller
    // that needs a limit tests it itself, as the image quality mode does.
    if constexpr (std::is_floating_point_v<Field>) {
        field = found->get<Field>();
    } else if (found->is_number_float()) {
        field = static_cast<Field>(static_cast<int64_t>(found->get<double>()));
    } else if (found->is_number_unsigned()) {
        field = static_cast<Field>(found->get<uint64_t>());
    } else {
        field = static_cast<Field>(found->get<int64_t>());
    }
    return true;
}

// A present, non-null value under `key`.
const json* section(const json& object, const char* key)
{
    // A parent that is not an object, a missing key and a null value all give nullptr, so callers
    // have one thing to test. The pointer refers into `object` and holds only while that JSON
    // value lives unchanged.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found != object.end() && !found->is_null() ? &*found : nullptr;
}

// Keeps the order and skips whatever is not a number, so the result can be shorter than the array:
// [10, "x", 20.7] gives {10, 20}. Values are cut to 16 bits, so 65537 gives 1.
std::vector<uint16_t> positionsOf(const json& array)
{
    std::vector<uint16_t> positions;
    for (const json& value : array) {
        uint16_t position = 0;
        if (value.is_number_unsigned() || value.is_number_integer()) {
            position = static_cast<uint16_t>(value.get<int64_t>());
        } else if (value.is_number_float()) {
            position = static_cast<uint16_t>(static_cast<int64_t>(value.get<double>()));
        } else {
            continue;
        }
        positions.push_back(position);
    }
    return positions;
}

// The twelve L, x, y values of a screen, under `prefix` + "RBright" ... "Wy".
struct SLxyKeys {
    const char* suffix;
    float tagSOGScreenCustomLxy::*field;
};
// saveLxy and loadLxy both walk this table, so a new value needs one new row and the two
// directions cannot drift apart. Changing a suffix means that values in files already written are
// no longer found.
constexpr SLxyKeys kLxyKeys[] = {
    {"RBright", &tagSOGScreenCustomLxy::redL},  {"Rx", &tagSOGScreenCustomLxy::redX},
    {"Ry", &tagSOGScreenCustomLxy::redY},       {"GBright", &tagSOGScreenCustomLxy::greenL},
    {"Gx", &tagSOGScreenCustomLxy::greenX},     {"Gy", &tagSOGScreenCustomLxy::greenY},
    {"BBright", &tagSOGScreenCustomLxy::blueL}, {"Bx", &tagSOGScreenCustomLxy::blueX},
    {"By", &tagSOGScreenCustomLxy::blueY},      {"WBright", &tagSOGScreenCustomLxy::whiteL},
    {"Wx", &tagSOGScreenCustomLxy::whiteX},     {"Wy", &tagSOGScreenCustomLxy::whiteY},
};

struct SColorSpaceKeys {
    const char* key;
    float tagSOGCustomOutputColorSpace::*field;
};
// Works like the table above, but with whole keys, since a preset holds this set once and needs no
// prefix to tell two of them apart.
constexpr SColorSpaceKeys kCustomColorSpaceKeys[] = {
    {"OGPCCS_customRx", &tagSOGCustomOutputColorSpace::redX},
    {"OGPCCS_customRy", &tagSOGCustomOutputColorSpace::redY},
    {"OGPCCS_customGx", &tagSOGCustomOutputColorSpace::greenX},
    {"OGPCCS_customGy", &tagSOGCustomOutputColorSpace::greenY},
    {"OGPCCS_customBx", &tagSOGCustomOutputColorSpace::blueX},
    {"OGPCCS_customBy", &tagSOGCustomOutputColorSpace::blueY},
    {"OGPCCS_customWx", &tagSOGCustomOutputColorSpace::whiteX},
    {"OGPCCS_customWy", &tagSOGCustomOutputColorSpace::whiteY},
};

// The prefix keeps two sets apart in one flat object: with "OGPCBCS_" the first key is
// OGPCBCS_RBright, with "OGPCACS_" it is OGPCACS_RBright.
void saveLxy(json& object, const std::string& prefix, const tagSOGScreenCustomLxy& lxy)
{
    for (const SLxyKeys& key : kLxyKeys) {
        object[prefix + key.suffix] = lxy.*key.field;
    }
}

// Needs the prefix the set was saved under. Each value is read by itself, so a file that lacks
// some keys changes only the others. The joined key is a temporary string, which lives until take
// has returned.
void loadLxy(const json& object, const std::string& prefix, tagSOGScreenCustomLxy& lxy)
{
    for (const SLxyKeys& key : kLxyKeys) {
        take(object, (prefix + key.suffix).c_str(), lxy.*key.field);
    }
}

// Puts the layer and its video source into one flat object. layerFromJson reads the same keys; a
// field added to one of the two must be added to the other, or it is lost when the preset is
// loaded again.
json layerToJson(const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& video = layer.OGLayerVideo;
    return {{"OGLayerInfo_boardSlot", video.boardSlot},
            {"OGLayerInfo_boardType", static_cast<int>(video.boardType)},
            {"OGLayerInfo_boardIdx", video.boardIdx},
            {"OGLayerInfo_videoType", static_cast<int>(video.videoType)},
            {"OGLayerInfo_videoIdx", video.videoIdx},
            {"OGLayerInfo_clipId", video.clipId},
            {"OGLayerInfo_flag", layer.flag},
            {"OGLayerInfo_status", layer.status},
            {"OGLayerInfo_transparency", layer.transparency},
            {"OGLayerInfo_x", layer.x},
            {"OGLayerInfo_y", layer.y},
            {"OGLayerInfo_width", layer.width},
            {"OGLayerInfo_height", layer.height},
            {"OGLayerInfo_restorex", layer.restoreX},
            {"OGLayerInfo_restorey", layer.restoreY},
            {"OGLayerInfo_restorewidth", layer.restoreWidth},
            {"OGLayerInfo_restoreheight", layer.restoreHeight},
            {"OGLayerInfo_aspectRatioWidth", layer.aspectRatioWidth},
            {"OGLayerInfo_aspectRatioHeight", layer.aspectRatioHeight},
            {"id", video.id},
            {"ipcId", video.ipcId},
            {"ipcConfigId", video.ipcConfigId},
            {"sourceType", video.sourceType}};
}

// Sets only what the object holds. The caller passes a newly made layer, so a field missing from
// the file ends up with the layer's default.
void layerFromJson(const json& object, SOGLayerInfoData& layer)
{
    tagSOGLayerVideo& video = layer.OGLayerVideo;
    take(object, "OGLayerInfo_boardSlot", video.boardSlot);
    take(object, "OGLayerInfo_boardType", video.boardType);
    take(object, "OGLayerInfo_boardIdx", video.boardIdx);
    take(object, "OGLayerInfo_videoType", video.videoType);
    take(object, "OGLayerInfo_videoIdx", video.videoIdx);
    take(object, "OGLayerInfo_clipId", video.clipId);
    take(object, "OGLayerInfo_flag", layer.flag);
    take(object, "OGLayerInfo_status", layer.status);
    take(object, "OGLayerInfo_transparency", layer.transparency);
    take(object, "OGLayerInfo_x", layer.x);
    take(object, "OGLayerInfo_y", layer.y);
    take(object, "OGLayerInfo_width", layer.width);
    take(object, "OGLayerInfo_height", layer.height);
    take(object, "OGLayerInfo_restorex", layer.restoreX);
    take(object, "OGLayerInfo_restorey", layer.restoreY);
    take(object, "OGLayerInfo_restorewidth", layer.restoreWidth);
    take(object, "OGLayerInfo_restoreheight", layer.restoreHeight);
    take(object, "OGLayerInfo_aspectRatioWidth", layer.aspectRatioWidth);
    take(object, "OGLayerInfo_aspectRatioHeight", layer.aspectRatioHeight);
    // The result of take matters only for the log here: the line appears when the file really held
    // an id.
    if (take(object, "id", video.id)) {
        spdlog::info("tarvik COutputGroupPreset::LoadPresetSceneOGLayerInfo LayerId{}", video.id);
    }
    take(object, "ipcId", video.ipcId);
    take(object, "ipcConfigId", video.ipcConfigId);
    take(object, "sourceType", video.sourceType);
}

// The values come from the brightness, colorTemperature, colorAdjust and hdr members of `info` and
// share one section, which is why this function and its reader take the whole info instead of one
// part of it.
json brightColorToJson(const tagSPresetSceneOGInfo& info)
{
    return {{"OGBC_bright", info.bright},
            {"OGBC_flag", info.colorTemperature.flag},
            {"OGBC_colorTemp", info.colorTemperature.colorTemp},
            {"OGBC_r", info.colorTemperature.red},
            {"OGBC_g", info.colorTemperature.green},
            {"OGBC_b", info.colorTemperature.blue},
            {"OGBC_hue", info.colorAdjust.hue},
            {"OGBC_saturation", info.colorAdjust.saturation},
            {"OGBC_brightCompensation", info.colorAdjust.brightCompensation},
            {"OGBC_contrast", info.colorAdjust.contrast},
            {"OGBC_hdr_dynamic_cali_enable", info.hdr.dynamicCalibration},
            {"OGBC_hdr_mode", info.hdr.mode}};
}

void brightColorFromJson(const json& object, tagSPresetSceneOGInfo& info)
{
    take(object, "OGBC_bright", info.bright);
    take(object, "OGBC_flag", info.colorTemperature.flag);
    take(object, "OGBC_colorTemp", info.colorTemperature.colorTemp);
    take(object, "OGBC_r", info.colorTemperature.red);
    take(object, "OGBC_g", info.colorTemperature.green);
    take(object, "OGBC_b", info.colorTemperature.blue);
    take(object, "OGBC_hue", info.colorAdjust.hue);
    take(object, "OGBC_saturation", info.colorAdjust.saturation);
    take(object, "OGBC_brightCompensation", info.colorAdjust.brightCompensation);
    take(object, "OGBC_contrast", info.colorAdjust.contrast);
    take(object, "OGBC_hdr_dynamic_cali_enable", info.hdr.dynamicCalibration);
    take(object, "OGBC_hdr_mode", info.hdr.mode);
    spdlog::debug("LoadPresetSceneOGBrightColor");
}

// The two counts are written for information beside the arrays: splitLineFromJson goes by the
// length of the arrays. Horizontal lines {100, 200} are saved as a count of 2 and the array [100,
// 200], and only the array decides what comes back.
json splitLineToJson(const tagSOGSplitLineInfo& lines)
{
    return {{"OGSplitLine_bshow", lines.show},
            {"OGSplitLine_hLineCnt", lines.horizontal.size()},
            {"OGSplitLine_vLIneCnt", lines.vertical.size()},
            {"OGSplitLine_hPosition", lines.horizontal},
            {"OGSplitLine_vPosition", lines.vertical}};
}

void splitLineFromJson(const json& object, tagSOGSplitLineInfo& lines)
{
    take(object, "OGSplitLine_bshow", lines.show);
    // An array replaces the whole list, and an empty one clears it. A missing, null or non-array
    // value leaves the list as it was.
    if (const json* h = section(object, "OGSplitLine_hPosition"); h != nullptr && h->is_array()) {
        lines.horizontal = positionsOf(*h);
    }
    if (const json* v = section(object, "OGSplitLine_vPosition"); v != nullptr && v->is_array()) {
        lines.vertical = positionsOf(*v);
    }
    spdlog::debug("LoadPresetSceneOGSplitLine");
}

json preciseColorToJson(const tagSOGPreciseColorManagement& color)
{
    json object{{"OGPC_enable", color.enable},
                {"OGPCCS_mode", color.outputColorSpaceMode},
                {"OGPCBCS_mode", color.beforeCaliMode},
                {"OGPCACS_mode", color.afterCaliMode},
                {"OGPCACS_csMode", color.afterCaliColorSpace},
                {"OGPCACS_csBright", color.afterCaliBright}};
    // These keys join the mode fields in the same flat object, as do the two prefixed sets below.
    // All the key names have to stay distinct, because a repeated one would silently overwrite the
    // earlier value.
    for (const SColorSpaceKeys& key : kCustomColorSpaceKeys) {
        object[key.key] = color.customOutputColorSpace.*key.field;
    }
    saveLxy(object, "OGPCBCS_", color.beforeCaliScreen);
    saveLxy(object, "OGPCACS_", color.afterCaliScreen);
    return object;
}

void preciseColorFromJson(const json& object, tagSOGPreciseColorManagement& color)
{
    if (take(object, "OGPC_enable", color.enable)) {
        spdlog::info("tarvik OGPreciseColorManagement.enable{}", color.enable);
    }
    take(object, "OGPCCS_mode", color.outputColorSpaceMode);
    for (const SColorSpaceKeys& key : kCustomColorSpaceKeys) {
        take(object, key.key, color.customOutputColorSpace.*key.field);
    }
    take(object, "OGPCBCS_mode", color.beforeCaliMode);
    loadLxy(object, "OGPCBCS_", color.beforeCaliScreen);
    take(object, "OGPCACS_mode", color.afterCaliMode);
    take(object, "OGPCACS_csMode", color.afterCaliColorSpace);
    take(object, "OGPCACS_csBright", color.afterCaliBright);
    loadLxy(object, "OGPCACS_", color.afterCaliScreen);
    spdlog::debug("LoadPresetSceneOGPreciseColor");
}

}  // namespace

// The id is cut to 16 bits before it goes into the name: 5 and 65541 (65536 + 5) both give
// presetSceneID_5.json. Ids that differ only above the low 16 bits therefore share a file.
std::string COutputGroupPreset::getPresetIDPath(uint32_t id) const
{
    return m_presetDir + "/presetSceneID_" + std::to_string(static_cast<uint16_t>(id)) + ".json";
}

void COutputGroupPreset::SavePresetSceneInfoHeader(json& object, const CPresetSceneInfo& preset)
{
    // Cut to 16 bits in the same way as in getPresetIDPath, so that the id in the file agrees with
    // the one in its name.
    object["presetSceneHeader_id"] = static_cast<uint16_t>(preset.getID());
    object["presetSceneHeader_validFlag"] = preset.getValidFlag();
    object["presetScene_loadColorAndBright"] = preset.getLoadColorAndBrightParam();
    object["presetScene_name"] = preset.getName();
}

void COutputGroupPreset::SavePresetSceneOGInfo(json& object, const CPresetSceneInfo& preset)
{
    const tagSPresetSceneOGInfo info = preset.getOutputGroupInfo();
    // Starts as null and turns into an array at the first push_back. A preset without layers is
    // thus saved as null, which section reports as absent, so it loads with an empty layer list
    // again.
    json layers = nullptr;
    for (const SOGLayerInfoData& layer : info.layers) {
        layers.push_back(layerToJson(layer));
    }
    object["OGLayerInfo"] = std::move(layers);
    object["OGBrightColor"] = brightColorToJson(info);
    object["OGSplitLine"] = splitLineToJson(info.splitLine);
    // The spelling of this key is part of the file format. LoadPresetSceneOGInfo looks for exactly
    // the same text, so changing it would make existing files lose their colour section.
    object["OGPrciseColor"] = preciseColorToJson(info.preciseColor);
    // A section holding a single key of the same name; the reader descends through both levels.
    object["OGImageQualityMode"] = json{{"OGImageQualityMode", info.imageQualityMode}};
}

void COutputGroupPreset::LoadPresetSceneInfoHeader(const json& object, CPresetSceneInfo& preset)
{
    if (!object.is_object()) {
        return;
    }
    // The id is set only if the header has one, so a preset read without it keeps the id it had.
    // The saved valid flag is not read back here: loadParamFromJson sets it itself, 0 for a
    // placeholder and 1 for a preset held inline.
    uint16_t id = 0;
    if (take(object, "presetSceneHeader_id", id)) {
        preset.setID(id);
    }
    uint8_t load = 0;
    if (take(object, "presetScene_loadColorAndBright", load)) {
        preset.setLoadColorAndBrightParam(load);
    }
    const auto name = object.find("presetScene_name");
    if (name != object.end() && name->is_string()) {
        preset.setName(name->get<std::string>());
    }
    spdlog::debug("LoadPresetSceneInfoHeader");
}

void COutputGroupPreset::LoadPresetSceneOGInfo(const json& object, CPresetSceneInfo& preset)
{
    if (!object.is_object()) {
        return;
    }
    // Built from defaults and handed over as a whole at the end. A section missing from the file
    // therefore passes on default values, not those the preset held before.
    tagSPresetSceneOGInfo info;
    if (const json* layers = section(object, "OGLayerInfo"); layers != nullptr && layers->is_array()) {
        for (const json& element : *layers) {
            // Null entries are dropped, so [null, {...}] gives one layer and the layers after a
            // gap move up.
            if (element.is_null()) {
                continue;
            }
            info.layers.emplace_back();
            layerFromJson(element, info.layers.back());
        }
        spdlog::debug("LoadPresetSceneOGLayerInfo");
    }
    if (const json* color = section(object, "OGBrightColor")) {
        brightColorFromJson(*color, info);
    }
    if (const json* lines = section(object, "OGSplitLine")) {
        splitLineFromJson(*lines, info.splitLine);
    }
    if (const json* precise = section(object, "OGPrciseColor")) {
        preciseColorFromJson(*precise, info.preciseColor);
    }
    if (const json* quality = section(object, "OGImageQualityMode")) {
        // A separate variable, so that the limit is tested before the value reaches `info`: 4 is
        // taken over, while 5 is dropped and the default stays.
        int32_t mode = 0;
        if (take(*quality, "OGImageQualityMode", mode) && mode < 5) {
            info.imageQualityMode = mode;
        }
    }
    preset.saveOutputGroupInfo(info);
    spdlog::debug("LoadPresetSceneOGInfo");
}

// Accepts both layouts. A list under presetSceneInfoIds gives only placeholders, whose contents
// are read later from their own files; otherwise the presets are taken whole from presetSceneInfo.
// The id list wins if a root holds both.
bool COutputGroupPreset::loadParamFromJson(const json& root)
{
    spdlog::info("COutputGroupPreset load json:{}", root.dump());
    const json* ids = section(root, "presetSceneInfoIds");
    if (ids != nullptr && ids->is_array()) {
        std::vector<CPresetSceneInfo> placeholders;
        std::vector<uint32_t> pending;
        for (const json& element : *ids) {
            uint32_t id = 0;
            if (!element.is_number()) {
                continue;
            }
            id = element.is_number_float() ? static_cast<uint32_t>(static_cast<int64_t>(element.get<double>()))
                                           : static_cast<uint32_t>(element.get<int64_t>());
            // Stands in for the preset until its file has been read; the valid flag of 0 marks it
            // as not filled yet. Its id is cut to 16 bits while the pending id keeps its full
            // width, but both lead to the same file through getPresetIDPath.
            CPresetSceneInfo placeholder;
            placeholder.setID(static_cast<uint16_t>(id));
            placeholder.setValidFlag(0);
            placeholders.push_back(std::move(placeholder));
            pending.push_back(id);
        }
        if (!pending.empty()) {
            // Guards only the swap of the pending list and is released before setPresetSceneInfos
            // is called.
            std::lock_guard<std::mutex> lock(m_needLoadMutex);
            m_needLoadIds = std::move(pending);
        }
        setPresetSceneInfos(placeholders);
    } else {
        const json* inline_ = section(root, "presetSceneInfo");
        std::vector<CPresetSceneInfo> presets;
        if (inline_ != nullptr) {
            // Returns before anything is stored, so a malformed list leaves the presets in memory
            // as they were.
            if (!inline_->is_array()) {
                return false;
            }
            for (const json& element : *inline_) {
                if (element.is_null()) {
                    continue;
                }
                CPresetSceneInfo preset;
                if (const json* header = section(element, "presetSceneHeader")) {
                    LoadPresetSceneInfoHeader(*header, preset);
                }
                if (const json* og = section(element, "outputGroupInfo")) {
                    LoadPresetSceneOGInfo(*og, preset);
                }
                // Held in memory whole: marked valid and queued, so that the first save writes
                // their files and they survive the change of layout.
                preset.setValidFlag(1);
                presets.push_back(std::move(preset));
            }
        } else if (root.is_object() && !root.contains("presetSceneInfoIds")) {
            // Logged only when the root has neither layout. The empty preset list is still stored
            // below, so the screen then has no presets.
            spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        }
        setPresetSceneInfos(presets);
        // The ids are queued after the presets are stored, because COgPresetSave::paramToJson
        // finds a preset by its id in the store; an id queued too early could find nothing to
        // write.
        for (const CPresetSceneInfo& preset : presets) {
            addSaveId(preset.getID());
        }
        if (root.is_object() && root.contains("OGPresetSceneCyclically")) {
            spdlog::debug("LoadOGPresetSceneCyclically");
        }
        // In this layout the scene groups are in the same root as the presets. The saving is
        // started only after they have been read as well.
        m_sceneGroups->loadSceneGroup(root);
        if (!presets.empty()) {
            notifySaveThread();
        }
    }
    spdlog::debug("LoadPresetSceneInfo");
    return true;
}

// `store` must not be null, since its path is asked for at once, and it must outlive this object,
// because paramToJson reads the presets from it. The path comes from the store's own directory, so
// `presetDir` has to name the same one for the folder created here to be where the file goes.
COgPresetSave::COgPresetSave(COutputGroupPreset* store, uint32_t id, const std::string& presetDir)
    : m_store(store), m_id(id)
{
    m_storeDir = presetDir;
    m_storePath = store->getPresetIDPath(id);
    CFileHandler::CreatedFolder(presetDir);
}

bool COgPresetSave::paramToJson(json& object)
{
    const auto start = std::chrono::steady_clock::now();
    // The preset is looked up at the time of saving, not when the object was made, so the file
    // gets the latest state. If no preset has the id, `object` stays as it came and the result is
    // still true.
    for (const CPresetSceneInfo& preset : m_store->getPresetSceneInfos()) {
        if (preset.getID() != m_id) {
            continue;
        }
        json header = json::object();
        COutputGroupPreset::SavePresetSceneInfoHeader(header, preset);
        json og = json::object();
        COutputGroupPreset::SavePresetSceneOGInfo(og, preset);
        object["presetSceneHeader"] = std::move(header);
        object["outputGroupInfo"] = std::move(og);
    }
    spdlog::info(
        "COgPresetSave::saveParam time {}",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return true;
}

bool COgPresetSave::loadParamFromJson(const json& object)
{
    // Cleared first, so that a second load that finds too little does not keep the success of an
    // earlier one.
    m_loaded = false;
    const json* header = section(object, "presetSceneHeader");
    if (header != nullptr) {
        COutputGroupPreset::LoadPresetSceneInfoHeader(*header, m_preset);
    }
    const json* og = section(object, "outputGroupInfo");
    // The header may already be in m_preset at this point. Returning true says only that the JSON
    // was accepted; m_loaded tells whether the preset is complete.
    if (og == nullptr) {
        return true;
    }
    COutputGroupPreset::LoadPresetSceneOGInfo(*og, m_preset);
    // Needs both sections: a snapshot without its header is read into m_preset but does not count
    // as loaded.
    m_loaded = header != nullptr;
    return true;
}
