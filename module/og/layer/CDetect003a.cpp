/*
 * Writes answer 0x003a: a head, then one record of kRecordLength bytes for each layer it can read,
 * screen after screen. Output stops at the first record that would not fit the buffer or the
 * one-byte count. The write offset and the count advance together after a record is filled, and
 * both go into the head once the loops are done.
 */
#include "module/og/layer/CDetect003a.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <typeinfo>

namespace {
CObjectFactory::Register1<Obsolete::CDetect003a> s_registerDetect("CDetect003a");
CObjectFactory::Register1<Obsolete::CUpload003a> s_registerUpload("CUpload003a");
}  // namespace

namespace Obsolete {
CDetect003a::CDetect003a(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect003a::doDetect()
{
    const char* name = typeid(*this).name();
    spdlog::info("tarvik {}::{} start", name, "doDetect");
    if (!writeHead(kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    // Only records written are counted, so that the count always matches the records a host
    // reads, also when a layer id is missing or the buffer fills up. The count is one byte: the
    // answer ends at the most records it can count.
    uint8_t count = 0;
    // A break leaves only the layer loop; this flag also ends the loop over the screens.
    bool full = false;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (full) {
            break;
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        putU8(15, id);
        COutputGroupLayer* layers = screen->getLayer();
        // The number is taken once for the screen; if a position cannot be read later,
        // GetOGLayerInfo fails and the layer is skipped.
        const std::size_t n = layers->getLayers().size();
        for (std::size_t i = 0; i < n; ++i) {
            // Both limits are tested before any byte of the record is written, so the answer ends
            // on a whole record.
            if (count == kMaxRecords || safeGetCastData(o, kRecordLength) == nullptr) {
                full = true;
                break;
            }
            layers->updateLayerInfoValid();
            SOGLayerInfoData layer;
            if (!layers->GetOGLayerInfo(static_cast<uint32_t>(i), layer)) {
                // No record: the next one takes its place.
                spdlog::info("tarvik detect3a OGLayerInfoData.OGLayerVideo failed!");
                continue;
            }
            putU8(o, id);
            // This is the layer's position, not the record's number: if position 1 of 0 to 2
            // cannot be read, the records carry 0 and 2 and the count is 2.
            putU8(o + 1, static_cast<uint8_t>(i));
            const tagSOGLayerVideo& video = layer.OGLayerVideo;
            putU16(o + 2, video.boardSlot);
            putU8(o + 4, video.boardType);
            putU8(o + 5, video.boardIdx);
            putU8(o + 6, video.videoType);
            putU8(o + 7, video.videoIdx);
            putU8(o + 8, layer.flag);
            putU8(o + 9, layer.status);
            putU8(o + 10, video.clipId);
            // Fields here are packed without alignment: these 2 bytes at 11 end where x starts at
            // 13, and x ends where y starts at 17.
            putU16(o + 11, layer.transparency);
            putU32(o + 13, static_cast<uint32_t>(layer.x));
            putU32(o + 17, static_cast<uint32_t>(layer.y));
            putU32(o + 21, layer.width);
            putU32(o + 25, layer.height);
            putU16(o + 29, video.ipcId);
            putU8(o + 31, video.inputId);
            putU8(o + 32, video.bindId);
            putU32(o + 33, static_cast<uint32_t>(layer.restoreX));
            putU32(o + 37, static_cast<uint32_t>(layer.restoreY));
            putU32(o + 41, layer.restoreWidth);
            putU32(o + 45, layer.restoreHeight);
            putU16(o + 49, video.ipcConfigId);
            putU8(o + 52, video.sourceType);
            putU32(o + 56, layer.aspectRatioWidth);
            putU32(o + 60, layer.aspectRatioHeight);
            spdlog::info("tarvik CArmToHostAnswer::detect3a og{} slot{} board{} videoIdx{} ogId{} layerIdx{} flag{}",
                         id, video.boardSlot, video.boardType, video.videoIdx, id, i, layer.isValid() ? 1 : 0);
            spdlog::info("tarvik CArmToHostAnswer::detect3a last w{} h{}", layer.width, layer.height);
            o += kRecordLength;
            ++count;
        }
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("tarvik {}::{} end answerLen{}", name, "doDetect", o);
    return static_cast<uint32_t>(o);
}
}  // namespace Obsolete
