/*
 * Decodes the presets a query names, finds their screen, and writes the layer block that two
 * answers have in common. Positions in a request are absolute, while those in a layer block are
 * relative to the place the caller has already reserved.
 */
#include "module/og/presetScenes/PresetAnswerSupport.h"

#include "core/interface/CAbsDetect.h"
#include "core/interface/SDetect.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/SOGLayerInfoData.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "runtime/log/CLog.h"

#include <typeinfo>

namespace presetanswer {

std::vector<SPresetPair> readPresetPairs(const SDetect* request)
{
    std::vector<SPresetPair> pairs;
    // No request gives an empty list, the same result as a count of zero.
    if (request == nullptr) {
        return pairs;
    }
    const SScreenGroupId screen(request->u8(18));
    const std::size_t count = request->u16(20);
    // The count from the request is capped. With a count of 3 the ids are read at bytes 22, 24 and
    // 26; with 40 only ten are read, the last at byte 40.
    for (std::size_t i = 0; i < count && i < kMaxQueriedPresets; ++i) {
        pairs.emplace_back(screen, request->u16(22 + 2 * i));
    }
    return pairs;
}

std::shared_ptr<COutputGroup> findScreen(SScreenGroupId id)
{
    COutputGroupManger* manager = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
    return manager != nullptr ? manager->getOutputGroup(id) : nullptr;
}

void putLayerBlock(CAbsDetect& answer, std::size_t at, uint8_t screenId, uint8_t position,
                   const SOGLayerInfoData& layer)
{
    const tagSOGLayerVideo& video = layer.OGLayerVideo;
    // Bytes 10 and 37 to 39 of the block are not written here and keep what the answer already
    // holds. The last field covers bytes 48 to 51, which completes the 52.
    answer.putU8(at, screenId);
    answer.putU8(at + 1, position);
    answer.putU16(at + 2, video.boardSlot);
    answer.putU8(at + 4, video.boardType);
    answer.putU8(at + 5, video.boardIdx);
    answer.putU8(at + 6, video.videoType);
    answer.putU8(at + 7, video.videoIdx);
    answer.putU8(at + 8, layer.flag);
    answer.putU8(at + 9, layer.status);
    answer.putU16(at + 11, layer.transparency);
    // The conversion keeps the bit pattern, so a coordinate of -1 goes out as 0xFFFFFFFF.
    answer.putU32(at + 13, static_cast<uint32_t>(layer.x));
    answer.putU32(at + 17, static_cast<uint32_t>(layer.y));
    answer.putU32(at + 21, layer.width);
    answer.putU32(at + 25, layer.height);
    answer.putU8(at + 29, video.inputId);
    answer.putU8(at + 30, video.bindId);
    answer.putU8(at + 31, video.sourceType);
    answer.putU16(at + 32, video.ipcId);
    answer.putU16(at + 34, video.ipcConfigId);
    answer.putU8(at + 36, video.clipId);
    answer.putU32(at + 40, layer.aspectRatioWidth);
    answer.putU32(at + 44, layer.aspectRatioHeight);
    answer.putU32(at + 48, video.id);
}

void logPlacementError(const char* pieceType, const CAbsDetect& answer, std::size_t offset)
{
    CLog::app_error("safeGetCastData_OffsetIncrement T Name {} this name{} offset{} maxLen{}", pieceType,
                    typeid(answer).name(), offset, answer.getCapacity());
}

}  // namespace presetanswer
