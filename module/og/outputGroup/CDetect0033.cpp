/*
 * Answers and pushes the item ids of one kind, screen by screen. The ids first go into a
 * SOGParamIdSet, which doDetect then writes out as one block per screen. The set comes from a
 * virtual call: a query parses its request and collects the ids at that moment, while a push hands
 * over what setParamID stored earlier. For a push, setParamID therefore has to run before
 * doDetect, or the answer carries kind 0 and no screen blocks.
 */
#include "module/og/outputGroup/CDetect0033.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <typeinfo>

namespace {
CObjectFactory::Register1<CDetect0033> s_registerDetect("CDetect0033");
CObjectFactory::Register1<CUpload0033> s_registerUpload("CUpload0033");

constexpr std::size_t kRequestBlockOffset = 18;
constexpr std::size_t kFirstEntryOffset = 42;
// Fixed part of a screen's block: the screen id is at byte 0, the id count at byte 8, and the ids
// follow from byte 20.
constexpr std::size_t kScreenBlockLength = 20;

COutputGroupManger* screens()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getOgManger();
}
}  // namespace

CDetect0033::CDetect0033(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

std::vector<uint32_t> CDetect0033::itemIds(COutputGroup& screen, uint8_t kind, const std::string& logPrefix)
{
    // The query logs "push_back osdId:" before each id, the push its own label.
    const bool push = logPrefix.rfind("CUpload", 0) == 0;
    std::vector<uint32_t> ids;
    const auto add = [&](uint32_t id, const char* kindName, const char* pushLabel) {
        ids.push_back(id);
        spdlog::info("{}{} {}{}", logPrefix, kindName, push ? pushLabel : "push_back osdId:", id);
    };
    // A kind without a case yields an empty list, not an error, so the screen still gets a block
    // in the answer, with no ids after it.
    switch (kind) {
        case EBackgroundImage:
            for (const tagSOGImageInfo& image : screen.getImage()->getBackgroundImageInfo()) {
                // Only the low byte of an image id is listed: 0x0102 goes out as 2.
                add(image.id & 0xFF, "EBackgroundImage", "id:");
            }
            break;
        case osd:
            for (const tagSOGOsdSubtitleInfo& text : screen.getOsd()->getOsds()) {
                add(text.osdAttr.id.getValue(), "osd", "osd id:");
            }
            break;
        case EOsdPictureImage:
            for (const tagSOGOsdPicInfo& picture : screen.getOsdPic()->getOsds()) {
                add(picture.osdAttr.id.getValue(), "EOsdPictureImage", "id:");
            }
            break;
        case outputPort:
            // These are the container's ids, not places in the order.
            for (const auto& area : screen.getOutputPort()->getOutputPortAreasWithId()) {
                add(area.id, "outputPort", "id:");
            }
            break;
        case layer:
            for (const auto& entry : screen.getLayer()->getLayers()) {
                add(entry.id, "layer", "id:");
            }
            break;
        default: break;
    }
    return ids;
}

SOGParamIdSet CDetect0033::getOutputGroupParamID()
{
    SOGParamIdSet result;
    const SDetect* request = getDetectData();
    COutputGroupManger* manager = screens();
    if (request == nullptr || manager == nullptr) {
        return result;
    }
    // Relative to the request block, the kind is at 0, the entry size at 8 and the screen count at
    // 20, which makes payload bytes 18, 26 and 38.
    const uint8_t kind = request->u8(kRequestBlockOffset);
    const uint32_t entrySize = request->u32(kRequestBlockOffset + 8);
    const uint8_t count = request->u8(kRequestBlockOffset + 20);
    // A negative maximum has to become 0 before the cast, or it would turn into a huge unsigned
    // limit.
    const auto limit = static_cast<std::size_t>(std::max(manager->getMaxOutputGroupCnt(), 0));
    // The loop stops at the smaller of the device's maximum and the requested count. With an entry
    // size of 4, the screen ids are read at bytes 42, 46 and 50.
    for (std::size_t i = 0; i < std::min<std::size_t>(limit, count); ++i) {
        // Only the first byte of an entry is the screen id; an entry size of 0 reads the same one.
        const SScreenGroupId id(request->u8(kFirstEntryOffset + i * static_cast<std::size_t>(entrySize)));
        spdlog::info("CDetect0033 outputGroupCnt:{} id{} pDetectOGOutputPort->paramType{}", count, id.getValue(), kind);
        const std::shared_ptr<COutputGroup> screen = manager->getOutputGroup(id);
        if (screen == nullptr) {
            spdlog::error("CDetect0033 id{} not found", id.getValue());
            continue;
        }
        // A screen named twice is collected twice but keeps one map entry, so it gets one block.
        result.ids[id] = itemIds(*screen, kind, "CDetect0033 EOGParamCntType::");
        // Set only once a screen is found; when none is, the answer reports kind 0 instead of the
        // requested kind.
        result.kind = kind;
    }
    return result;
}

uint32_t CDetect0033::doDetect()
{
    const char* name = typeid(*this).name();
    spdlog::info("{}::doDetect start", name);
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    const SOGParamIdSet set = getOutputGroupParamID();
    putU8(20, set.kind);
    spdlog::info("{}::doDetect paramType:{}", name, set.kind);
    putU32(8, 4);
    COutputGroupManger* manager = screens();
    uint8_t screenCount = 0;
    for (const auto& [id, ids] : set.ids) {
        // Looked up again because the screen may have gone since its ids were collected, above all
        // for a push. Its block is then left out and not counted.
        if (manager == nullptr || manager->getOutputGroup(id) == nullptr) {
            continue;
        }
        // The block's start is kept because o moves on with each id, while the count is still
        // written at block + 8.
        const std::size_t block = o;
        if (safeGetCastData(block, kScreenBlockLength) == nullptr) {
            logRecordError("tagSAnsOGParamCntSubBlockData", o);
            break;
        }
        putU8(block, id.getValue());
        o += kScreenBlockLength;
        spdlog::info("{}::doDetect paramCnt{}", name, ids.size());
        uint32_t written = 0;
        for (uint32_t item : ids) {
            // An id that does not fit ends only this screen's list; the screen still counts, with
            // the ids written so far.
            if (!putU32(o, item)) {
                logRecordError("unsigned int", o);
                break;
            }
            o += 4;
            // Rewritten after each id, so the count matches the ids present even when the list is
            // cut short.
            putU32(block + 8, ++written);
        }
        ++screenCount;
    }
    // Screen count and total length are known only now. Two screens with 3 and 0 ids add 20 + 12 +
    // 20 = 52 bytes to the head.
    putU8(12, screenCount);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("{}::doDetect end {} {}", name, o, screenCount);
    return static_cast<uint32_t>(o);
}

CUpload0033::CUpload0033(std::string className) : CDetect0033(std::move(className)) {}

void CUpload0033::setParamID(const EOGParamCntType& kind, const SScreenGroupId& screen)
{
    spdlog::info("CUpload0033::setParamID start {} id{}", static_cast<unsigned>(kind), screen.getValue());
    COutputGroupManger* manager = screens();
    const std::shared_ptr<COutputGroup> found = manager != nullptr ? manager->getOutputGroup(screen) : nullptr;
    if (found == nullptr) {
        // The push of a screen just deleted: it has no items left to count.
        spdlog::info("CUpload0033::setParamID og is null");
    } else {
        m_set.kind = kind;
        // The ids are a snapshot: items added or removed later show up only after another call.
        // Assigning the whole map also drops the screen stored before.
        m_set.ids = {{screen, itemIds(*found, kind, "CUpload0033::setParamID EOGParamCntType::")}};
    }
    spdlog::info("CUpload0033::setParamID end");
}
