#include "module/og/osd/CPictureOsdAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {

CObjectFactory::Register1<CDetect0042> s_register0042("CDetect0042");
CObjectFactory::Register1<CDetect04b9> s_register04b9("CDetect04b9");
CObjectFactory::Register1<CUpload0042> s_registerUpload0042("CUpload0042");
CObjectFactory::Register1<CUpload04b9> s_registerUpload04b9("CUpload04b9");

std::shared_ptr<COutputGroup> screenOf(SScreenGroupId id)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroup(id) : nullptr;
}

// A text cut to the field, the rest of the field left zero.
void putText(CAbsDetect& answer, std::size_t offset, const std::string& text, std::size_t field)
{
    const std::size_t size = std::min(text.size(), field);
    answer.putBytes(offset, reinterpret_cast<const uint8_t*>(text.data()), size);
}

void putRect(CAbsDetect& answer, std::size_t offset, const tagSOGOsdRect& rect)
{
    answer.putU16(offset, rect.x);
    answer.putU16(offset + 2, rect.y);
    answer.putU16(offset + 4, rect.width);
    answer.putU16(offset + 6, rect.height);
}

}  // namespace

CDetect0042::CDetect0042(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

CDetect0042::OsdPicInfos CDetect0042::queriedOsdPicInfos(const SDetect* request)
{
    OsdPicInfos infos;
    if (request == nullptr) {
        return infos;
    }
    const uint16_t count = request->u16(22);
    if (count > kMaxQueriedIds) {
        spdlog::error("{}: cnt = {}", "getOsdPicInfos", count);
        return infos;
    }
    const SScreenGroupId id(request->u8(18));
    const std::shared_ptr<COutputGroup> screen = screenOf(id);
    for (uint16_t i = 0; i < count && screen != nullptr; ++i) {
        tagSOGOsdPicInfo info;
        if (screen->getOsdPic()->getOsdInfo(SOsdId(static_cast<uint8_t>(request->u16(24 + 2 * i))), info)) {
            infos.emplace_back(id, std::move(info));
        }
    }
    return infos;
}

CDetect0042::OsdPicInfos CDetect0042::pairedOsdPicInfos(const std::vector<std::pair<SScreenGroupId, SOsdId>>& pairs)
{
    OsdPicInfos infos;
    for (const auto& [id, osd] : pairs) {
        const std::shared_ptr<COutputGroup> screen = screenOf(id);
        tagSOGOsdPicInfo info;
        if (screen != nullptr && screen->getOsdPic()->getOsdInfo(osd, info)) {
            infos.emplace_back(id, std::move(info));
        }
    }
    return infos;
}

CDetect0042::OsdPicInfos CDetect0042::getOsdPicInfos()
{
    return queriedOsdPicInfos(getDetectData());
}

uint32_t CDetect0042::doDetect()
{
    if (!writeHead(kAnswerId, kBlockSize)) {
        return 0;
    }
    std::size_t length = kHeadLength;
    uint8_t count = 0;
    for (const auto& [id, info] : getOsdPicInfos()) {
        if (safeGetCastData(length, kBlockSize) == nullptr || count == 0xFF) {
            continue;
        }
        const tagSOGOsdAttrInfo& a = info.osdAttr;
        const tagSOGOsdPicParam& p = info.picParam;
        const std::size_t o = length;
        putU8(o, id.getValue());
        putU8(o + 1, a.id.getValue());
        putU8(o + 4, static_cast<uint8_t>(a.enable));
        putU8(o + 5, a.type);
        putText(*this, o + 8, a.name, 32);
        putU16(o + 45, p.srcPic.width);
        putU16(o + 47, p.srcPic.height);
        putText(*this, o + 61, p.srcThumb_webDir, 128);
        putText(*this, o + 189, p.srcThumb_webName, 32);
        putRect(*this, o + 221, p.tailor);
        putText(*this, o + 241, p.tailorThumb_webDir, 128);
        putText(*this, o + 369, p.tailorThumb_webName, 32);
        putU8(o + 405, a.dispSelDef);
        putRect(*this, o + 406, a.display);
        putU8(o + 422, a.posLock);
        putU8(o + 423, a.transparency);
        length += kBlockSize;
        ++count;
        putU8(12, count);
        putU8(15, id.getValue());
    }
    putU16(6, static_cast<uint16_t>(length));
    return static_cast<uint32_t>(length);
}

CDetect04b9::CDetect04b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

CDetect04b9::OsdPicInfos CDetect04b9::getOsdPicInfos()
{
    return CDetect0042::queriedOsdPicInfos(getDetectData());
}

uint32_t CDetect04b9::doDetect()
{
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t length = kHeadLength;
    uint8_t count = 0;
    for (const auto& [id, info] : getOsdPicInfos()) {
        const tagSOGOsdAttrInfo& a = info.osdAttr;
        const tagSOGOsdPicParam& p = info.picParam;
        const std::string* texts[] = {&a.name, &p.srcThumb_webDir, &p.srcThumb_webName, &p.tailorThumb_webDir,
                                      &p.tailorThumb_webName};
        std::size_t textBytes = 0;
        for (const std::string* text : texts) {
            textBytes += text->size();
        }
        const std::size_t record = 105 + textBytes;
        // The first record that does not fit ends the list; a u16 length caps the answer too.
        if (count == 0xFF || length + record > 0xFFFF || safeGetCastData(length, record) == nullptr) {
            break;
        }
        std::size_t o = length;
        putU32(o, static_cast<uint32_t>(record - 4));
        putU8(o + 4, id.getValue());
        putU8(o + 5, a.id.getValue());
        o += 6;
        for (const std::string* text : texts) {
            putU32(o, static_cast<uint32_t>(text->size()));
            putBytes(o + 4, reinterpret_cast<const uint8_t*>(text->data()), text->size());
            o += 4 + text->size();
        }
        putU32(o, 75);
        putU8(o + 6, static_cast<uint8_t>(a.enable));
        putU8(o + 7, a.type);
        putU16(o + 15, p.srcPic.width);
        putU16(o + 17, p.srcPic.height);
        putRect(*this, o + 31, p.tailor);
        putU8(o + 55, a.dispSelDef);
        putRect(*this, o + 56, a.display);
        putU8(o + 72, a.posLock);
        putU8(o + 73, a.transparency);
        length += record;
        ++count;
        putU8(12, count);
        putU8(15, id.getValue());
    }
    putU16(6, static_cast<uint16_t>(length));
    return static_cast<uint32_t>(length);
}

void COsdPairs::fillScreen(SScreenGroupId id)
{
    Pairs pairs;
    if (const std::shared_ptr<COutputGroup> screen = screenOf(id); screen != nullptr) {
        for (const tagSOGOsdPicInfo& info : screen->getOsdPic()->getOsds()) {
            pairs.emplace_back(id, info.osdAttr.id);
        }
    }
    setOsdPairs(std::move(pairs));
}
