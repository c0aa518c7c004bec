/*
 * Guards a screen's C3D with one mutex: setters store the host's values, getters hand out copies,
 * and calculate3DParam feeds in the screen's layers, canvas and type before it recomputes.
 * Computed values therefore show the last calculation until the next one runs, even if a setting
 * has changed since. Saving turns a snapshot of the settings into JSON; loading passes values back
 * through the C3D setters and then recalculates. The mutex is not recursive, so a method holding
 * it must not call another one that locks.
 */
#include "module/og/3D/COutputGroup3D.h"

#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

namespace {

// The low bits of a number under `key`; false for a missing key or another type.
template <class Field>
bool number3D(const nlohmann::json& object, const char* key, Field& field)
{
    // On an object that lacks the key, find gives end(), and the field keeps what the caller put
    // in it.
    const auto found = object.find(key);
    uint64_t bits = 0;
    if (found == object.end() || !IBaseStoreParam::jsonToBits(*found, bits)) {
        return false;
    }
    // The cast wraps and does not clamp: 300 read into a uint8_t field becomes 44.
    field = static_cast<Field>(bits);
    return true;
}

// Callers name Field when the fallback is a plain 0. Otherwise it would be deduced as int, and the
// value would not be cut to the width of its target here.
template <class Field>
Field number3DOr(const nlohmann::json& object, const char* key, Field fallback)
{
    Field value = fallback;
    return number3D(object, key, value) ? value : fallback;
}

}  // namespace

COutputGroup3D::COutputGroup3D(COutputGroup* screen) : m_screen(screen)
{
    // Without a screen or a save folder the store paths are left unset.
    if (screen != nullptr && !screen->getSaveDir().empty()) {
        m_storeDir = screen->getSaveDir();
        m_storePath = m_storeDir + "/og3D.json";
    }
}

void COutputGroup3D::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops the settings as well as the computed values; the screen pointer and the store paths
    // stay.
    m_3D = C3D();
}

bool COutputGroup3D::enable3D(uint8_t enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.enable3D(enable);
}

bool COutputGroup3D::set3DOutputOrder(const tagSOG3DOutputOrder& order)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.setOutputOrder(order);
}

bool COutputGroup3D::set3DRightEyePos(const tagSOG3DRightEyePos& pos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.setRightEyePos(pos);
}

bool COutputGroup3D::set3DRightEyeInput(const tagSOG3DRightEyeInput& input)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.setRightEyeInput(input);
}

bool COutputGroup3D::set3DSourceFormat(EOG3DSourceFormat format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.setSourceFormat(format);
}

tagSOG3DParam COutputGroup3D::getOG3DParam() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made while the lock is held. A reference would let callers read the input list
    // while a setter changes it.
    return m_3D.getParam();
}

bool COutputGroup3D::getOG3DEnable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.getEnable();
}

uint32_t COutputGroup3D::is3DEnable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.is3DEnable();
}

uint32_t COutputGroup3D::get3DRightEyePos() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.getRightEyePos();
}

tagSOG3DParamToFpga COutputGroup3D::get3DParamToFpga() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.getParamToFpga();
}

std::vector<SOGLayerInfoData> COutputGroup3D::getOG3DLayers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.getLayers();
}

bool COutputGroup3D::getSignalLayer3DClip(uint8_t index, SVibVideoMultiClip& clip) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // This reference may be used only under the lock, since a recalculation can replace the list.
    // That is why the clip is copied out, and why the caller's clip is left as it was when the
    // index is past the end.
    const std::vector<tagSOG3DLayerVibVideoClip>& clips = m_3D.getParamToFpga().clips;
    if (index >= clips.size()) {
        return false;
    }
    clip = clips[index].clip;
    return true;
}

C3D COutputGroup3D::get3D() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D;
}

std::pair<uint32_t, uint32_t> COutputGroup3D::getCanvasToFpga() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_3D.getCanvasToFpga();
}

void COutputGroup3D::calculate3DParam()
{
    // With no screen to read from, the calculation runs on the layers, canvas and type that m_3D
    // already holds.
    if (m_screen == nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_3D.calculate();
        return;
    }
    // The screen's parts are read before the lock: none of them waits for this object.
    std::vector<SOGLayerInfoData> layers = m_screen->getLayer()->GetOGLayersInfo();
    const SOGCanvas canvas = m_screen->getLayer()->getCanvas();
    const EOgScreenType type = m_screen->getBasePara()->GetOGScreenType();
    // The inputs and the calculation share one lock, so a reader gets either the old results or
    // the new ones, not a mix. A setting changed while the screen was being read is still taken
    // into account.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_3D.setLayerInfos(std::move(layers));
    m_3D.setCanvas(canvas.size.width, canvas.size.height);
    m_3D.setOutputGroupType(type);
    m_3D.calculate();
}

bool COutputGroup3D::paramToJson(nlohmann::json& json)
{
    // One snapshot serves the whole document, so the lock is not held while the JSON is built. The
    // vsync reference below points into this local copy.
    const tagSOG3DParam param = getOG3DParam();
    const tagSOGVsyncInfo& vsync = param.restoreVsync.vsync;
    // OG3DInfo_emitterEnable repeats the switch, and loading does not read it back.
    json["OG3DInfo"] = {
        {"OG3DInfo_enable", param.enable},
        {"OG3DInfo_sourceFormat", static_cast<int32_t>(param.sourceFormat)},
        {"OG3DInfo_delayTime", param.outputOrder.delayTime},
        {"OG3DInfo_phase", param.outputOrder.phase},
        {"OG3DInfo_emitterEnable", param.enable},
        {"OG3DInfo_mode", param.rightEyePos.mode},
        {"OG3DInfo_rowStart", param.rightEyePos.rowStart},
        {"OG3DInfo_lineStart", param.rightEyePos.lineStart},
        {"restoreVsync",
         {
             {"valid", param.restoreVsync.valid},
             {"src", static_cast<int>(vsync.vsync)},
             {"frameInterval", vsync.frameInterval},
             {"slot", vsync.source.slot},
             {"boardType", static_cast<int>(vsync.source.boardType)},
             {"boardIdx", vsync.source.boardIdx},
             {"videoType", static_cast<int>(vsync.source.videoType)},
             {"videoIdx", vsync.source.videoIdx},
             {"phase", vsync.phase},
         }},
    };
    // The first push_back turns null into an array. With no inputs null is saved, but the key is
    // still there, which loading requires.
    nlohmann::json inputs = nullptr;
    for (const tagSOG3DEachRightEyeInput& input : param.rightEyeInput.inputs) {
        inputs.push_back({
            {"OG_Right_InSource_slot", input.slot},
            {"OG_Right_InSource_boardType", static_cast<int>(input.boardType)},
            {"OG_Right_InSource_boardIdx", input.boardIdx},
            {"OG_Right_InSource_videoType", static_cast<int>(input.videoType)},
            {"OG_Right_InSource_videoIdx", input.videoIdx},
            {"OG_Right_InSource_clipId", input.clipId},
        });
    }
    json["OG_Right_InSource"] = std::move(inputs);
    return true;
}

bool COutputGroup3D::loadParamFromJson(const nlohmann::json& json)
{
    // Both keys are checked up front because operator[] on a const JSON object must not be used
    // with a missing key.
    if (!json.is_object() || !json.contains("OG3DInfo") || !json.contains("OG_Right_InSource")) {
        spdlog::warn("{} jsRootData is not exist!!!", "loadParamFromJson");
        return false;
    }
    const nlohmann::json& info = json["OG3DInfo"];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (info.is_object()) {
            // The switch and the source format are applied before restoreVsync, because
            // setRestoreVsync takes its value only while 3D is on with an external source. A
            // missing switch leaves the current one.
            uint8_t enable = 0;
            if (number3D(info, "OG3DInfo_enable", enable)) {
                m_3D.enable3D(enable);
            }
            if (info.contains("OG3DInfo_sourceFormat")) {
                m_3D.setSourceFormat(
                    static_cast<EOG3DSourceFormat>(number3DOr<int32_t>(info, "OG3DInfo_sourceFormat", 0)));
            }
            // Both numbers must be readable, or the order held so far stays. The default delay of
            // 97100 in this local is thus never stored by itself.
            tagSOG3DOutputOrder order;
            if (number3D(info, "OG3DInfo_delayTime", order.delayTime) &&
                number3D(info, "OG3DInfo_phase", order.phase)) {
                m_3D.setOutputOrder(order);
            }
            // Here the presence of the keys decides: if one of the three is missing the position
            // stays as it is, but a value of the wrong type becomes 0.
            if (info.contains("OG3DInfo_mode") && info.contains("OG3DInfo_rowStart") &&
                info.contains("OG3DInfo_lineStart")) {
                m_3D.setRightEyePos({number3DOr<uint8_t>(info, "OG3DInfo_mode", 0),
                                     number3DOr<uint16_t>(info, "OG3DInfo_rowStart", 0),
                                     number3DOr<uint16_t>(info, "OG3DInfo_lineStart", 0)});
            }
            const auto restore = info.find("restoreVsync");
            if (restore != info.end() && restore->is_object()) {
                const auto validIt = restore->find("valid");
                // Only a JSON true counts; a number such as 1 gives false.
                const bool valid = validIt != restore->end() && validIt->is_boolean() && validIt->get<bool>();
                tagSOGVsyncInfo vsync;
                vsync.vsync = number3DOr<uint8_t>(*restore, "src", from_frameInterval);
                // number3D carries values through a uint64_t, so this float is read straight from
                // the JSON.
                const auto interval = restore->find("frameInterval");
                vsync.frameInterval =
                    interval != restore->end() && interval->is_number() ? interval->get<float>() : 0.0F;
                vsync.source.slot = number3DOr<uint16_t>(*restore, "slot", 0);
                vsync.source.boardType = number3DOr<uint8_t>(*restore, "boardType", 0);
                vsync.source.boardIdx = number3DOr<uint8_t>(*restore, "boardIdx", 0);
                vsync.source.videoType = number3DOr<uint8_t>(*restore, "videoType", 0);
                vsync.source.videoIdx = number3DOr<uint8_t>(*restore, "videoIdx", 0);
                vsync.phase = number3DOr<uint32_t>(*restore, "phase", 0);
                m_3D.setRestoreVsync(vsync, valid);
            }
        }
        tagSOG3DRightEyeInput inputs;
        const nlohmann::json& list = json["OG_Right_InSource"];
        // Anything but an array, such as the null saved for no inputs, leaves the list empty, and
        // the setter below is still called with it.
        if (list.is_array()) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const nlohmann::json& e = list[i];
                tagSOG3DEachRightEyeInput input;
                // An entry that is not an object stays in the list with default values. Skipping
                // it would shift the later entries to other layers.
                if (e.is_object()) {
                    input.slot = number3DOr<uint16_t>(e, "OG_Right_InSource_slot", 0);
                    input.boardType = number3DOr<uint8_t>(e, "OG_Right_InSource_boardType", 0);
                    input.videoType = number3DOr<uint8_t>(e, "OG_Right_InSource_videoType", 0);
                    input.videoIdx = number3DOr<uint8_t>(e, "OG_Right_InSource_videoIdx", 0);
                    input.clipId = number3DOr<uint8_t>(e, "OG_Right_InSource_clipId", 0);
                }
                // The position comes from the place in the array and is not stored in the JSON. It
                // is one byte, so index 256 would give 0 again.
                input.position = static_cast<uint8_t>(i);
                inputs.inputs.push_back(input);
            }
        }
        m_3D.setRightEyeInput(inputs);
    }
    // Called after the block has released the mutex, since calculate3DParam locks it again.
    calculate3DParam();
    return true;
}
