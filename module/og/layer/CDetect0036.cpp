/*
 * Writes answer 0x0036 as a head followed by one block per layer. doDetect does the writing for
 * the query and the push alike and gets its layers from the virtual getLayers: CDetect0036 reads
 * ranges out of the request, while CUpload0036 returns a list stored by setOutputGroups. A later
 * push can hand its list to a waiting one through takeInScope, so that list is guarded by
 * m_layersMutex and passed on as a copy.
 */
#include "module/og/layer/CDetect0036.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <typeinfo>

namespace {
CObjectFactory::Register1<CDetect0036> s_registerDetect("CDetect0036");
CObjectFactory::Register1<CUpload0036> s_registerUpload("CUpload0036");

constexpr std::size_t kItemCountOffset = 18;
constexpr std::size_t kItemLengthOffset = 22;
constexpr std::size_t kFirstItemOffset = 34;
constexpr std::size_t kItemReadLength = 12;

COutputGroupManger* screens()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
}

// The camera joint in use on the IP input card of the slot and type; 0 without such a card.
uint32_t ipcJointInUse(uint16_t slot, uint8_t boardType)
{
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardIPx2Simulator*>(
        slot, static_cast<ESubBoardID>(boardType), 1);
    uint16_t inUse = 0;
    if (card != nullptr) {
        card->getIpcJointListData()->GetVibIpcJointCurrentIDInUse(inUse);
    }
    return inUse;
}
}  // namespace

CDetect0036::CDetect0036(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

CDetect0036::ScreenLayers CDetect0036::getLayers()
{
    ScreenLayers result;
    const SDetect* request = getDetectData();
    COutputGroupManger* manager = screens();
    if (request == nullptr || manager == nullptr) {
        return result;
    }
    // The cap bounds the loop whatever count the request states.
    const uint32_t count = std::min(request->u32(kItemCountOffset), kMaxItems);
    const uint32_t itemLength = request->u32(kItemLengthOffset);
    for (uint32_t i = 0; i < count; ++i) {
        // Items are spaced by the length the request gives, not by the 12 bytes read: with a
        // length of 16, item 2 starts at 34 + 32 = 66.
        const std::size_t at = kFirstItemOffset + static_cast<std::size_t>(i) * itemLength;
        // Only the first min(12, item length) bytes belong to the item; the rest read as 0.
        const auto field = [&](std::size_t offset, std::size_t width) -> uint32_t {
            // With an item length of 6 the id is read, but both 32-bit fields reach past the end
            // (4 + 4 = 8 for the first) and become 0, which gives an empty range.
            if (offset + width > std::min<std::size_t>(itemLength, kItemReadLength)) {
                return 0;
            }
            return width == 1 ? request->u8(at + offset) : request->u32(at + offset);
        };
        const SScreenGroupId id(static_cast<uint8_t>(field(0, 1)));
        const uint32_t first = field(4, 4);
        const uint32_t wanted = field(8, 4);
        const std::shared_ptr<COutputGroup> screen = manager->getOutputGroup(id);
        if (screen == nullptr) {
            continue;
        }
        const COutputGroupLayer::LayersWithId layers = screen->getLayer()->getLayers();
        std::size_t from = first;
        if (from >= layers.size()) {
            spdlog::error("CDetect0036::getLayers startOutputPortIdx error {}", first);
            from = 0;
        }
        // Taking the minimum against what is left avoids running past the end: with 5 layers,
        // first 3 and wanted 10, `to` is 3 + min(10, 2) = 5.
        const std::size_t to = from + std::min<std::size_t>(wanted, layers.size() - from);
        result.emplace_back(id, COutputGroupLayer::LayersWithId(layers.begin() + static_cast<long>(from),
                                                                layers.begin() + static_cast<long>(to)));
    }
    return result;
}

uint32_t CDetect0036::doDetect()
{
    const char* name = typeid(*this).name();
    spdlog::info("tarvik {}::{} start", name, "doDetect");
    if (safeGetCastData(0, kHeadLength) == nullptr) {
        logRecordError("CDetect0036::SInfoBlockHeader", 0);
        return 0;
    }
    writeHead(kAnswerId, kBlockLength);
    std::size_t o = kHeadLength;
    uint32_t count = 0;
    COutputGroupManger* manager = screens();
    for (const auto& [id, layers] : getLayers()) {
        // The lists of a push were gathered earlier, so the screen is looked up again and left out
        // if it has gone since.
        if (manager == nullptr || manager->getOutputGroup(id) == nullptr) {
            continue;
        }
        putU8(15, id.getValue());
        for (const auto& [layerId, layer] : layers) {
            if (safeGetCastData(o, kBlockLength) == nullptr) {
                logRecordError("CDetect0036::SSubBlock", o);
                // This leaves the loop over one screen's layers; o has not moved, so the count and
                // length still match the blocks written.
                break;
            }
            const tagSOGLayerVideo& video = layer.OGLayerVideo;
            putU8(o, id.getValue());
            putU32(o + 4, layerId);
            putU8(o + 16, video.sourceType);
            putU32(o + 20, video.ipcId);
            // Looked up while the block is written, so a push that has waited carries the joint in
            // use now beside layer values taken earlier.
            putU32(o + 24, ipcJointInUse(video.boardSlot, video.boardType));
            putU16(o + 44, video.boardSlot);
            putU8(o + 46, video.boardType);
            putU8(o + 47, video.boardIdx);
            putU8(o + 48, video.videoType);
            putU8(o + 49, video.videoIdx);
            putU32(o + 52, video.clipId);
            putU8(o + 60, layer.flag);
            putU8(o + 68, layer.status);
            // Signed positions go out as their 32-bit two's complement: -1 is written as
            // 0xFFFFFFFF.
            putU32(o + 72, static_cast<uint32_t>(layer.x));
            putU32(o + 76, static_cast<uint32_t>(layer.y));
            putU32(o + 80, layer.width);
            putU32(o + 84, layer.height);
            putU32(o + 96, static_cast<uint32_t>(layer.restoreX));
            putU32(o + 100, static_cast<uint32_t>(layer.restoreY));
            putU32(o + 104, layer.restoreWidth);
            putU32(o + 108, layer.restoreHeight);
            putU32(o + 120, layer.aspectRatioWidth);
            putU32(o + 124, layer.aspectRatioHeight);
            o += kBlockLength;
            ++count;
        }
    }
    putU32(20, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("tarvik {}::{} layerCnt{} end", name, "doDetect", count);
    return static_cast<uint32_t>(o);
}

CUpload0036::CUpload0036(std::string className) : CDetect0036(std::move(className))
{
    setNewestReplacesOlder();
}

void CUpload0036::setOutputGroups(const std::vector<SScreenGroupId>& ids)
{
    CUploadOutputGrpoup::setOutputGroups(ids);
    ScreenLayers layers;
    COutputGroupManger* manager = screens();
    for (const SScreenGroupId& id : ids) {
        const std::shared_ptr<COutputGroup> screen = manager != nullptr ? manager->getOutputGroup(id) : nullptr;
        if (screen != nullptr) {
            layers.emplace_back(id, screen->getLayer()->getLayers());
        }
    }
    // The layers were gathered before this lock, so the mutex is not held during calls into the
    // manager and the screens.
    std::lock_guard<std::mutex> lock(m_layersMutex);
    m_layers = std::move(layers);
}

CDetect0036::ScreenLayers CUpload0036::getLayers()
{
    std::lock_guard<std::mutex> lock(m_layersMutex);
    return m_layers;
}

bool CUpload0036::takeInScope(IDataToHost& other)
{
    // Of the same class: the base checked it.
    auto& later = static_cast<CUpload0036&>(other);
    // Order counts in this comparison: pushes for screens {1, 2} and {2, 1} are kept apart.
    if (later._getOutputGroups() != _getOutputGroups()) {
        return false;
    }
    // getLayers locks and releases the other push's mutex before this one's is taken; holding both
    // at once could deadlock two pushes merging crosswise.
    ScreenLayers layers = later.getLayers();
    std::lock_guard<std::mutex> lock(m_layersMutex);
    m_layers = std::move(layers);
    return true;
}
