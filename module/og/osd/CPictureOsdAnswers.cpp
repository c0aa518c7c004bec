/*
 * Builds two binary answers about a screen's picture displays, one from fixed-size blocks and one
 * from length-prefixed records, out of the same list of (screen, display) records. doDetect writes
 * the head, asks the virtual getOsdPicInfos for the records, packs them one after another and then
 * patches the total length into the head. The query classes take the records from the request,
 * while the upload classes override getOsdPicInfos and resolve the pairs kept in COsdPairs. An
 * upload therefore needs its pairs set before doDetect runs.
 */
#include "module/og/osd/CPictureOsdAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/COsdAnswerItems.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {

using osdanswer::putRect;
using osdanswer::putText;

CObjectFactory::Register1<CDetect0042> s_register0042("CDetect0042");
CObjectFactory::Register1<CDetect04b9> s_register04b9("CDetect04b9");
CObjectFactory::Register1<CUpload0042> s_registerUpload0042("CUpload0042");
CObjectFactory::Register1<CUpload04b9> s_registerUpload04b9("CUpload04b9");

// A null helper or manager gives a null screen, which the caller has to test for. The shared
// pointer keeps the screen alive while its list is walked.
std::shared_ptr<COutputGroup> screenOf(SScreenGroupId id)
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;
    return screens != nullptr ? screens->getOutputGroup(id) : nullptr;
}

}  // namespace

CDetect0042::CDetect0042(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

// Static so that CDetect04b9 reads its request in the same way; the lambda is what selects the
// picture list of the screen.
CDetect0042::OsdPicInfos CDetect0042::queriedOsdPicInfos(const SDetect* request)
{
    return osdanswer::queriedItems<tagSOGOsdPicInfo>(request, kMaxQueriedIds, "getOsdPicInfos",
                                                     [](const COutputGroup& screen) { return screen.getOsdPic(); });
}

CDetect0042::OsdPicInfos CDetect0042::pairedOsdPicInfos(const std::vector<std::pair<SScreenGroupId, SOsdId>>& pairs)
{
    return osdanswer::pairedItems<tagSOGOsdPicInfo>(pairs,
                                                    [](const COutputGroup& screen) { return screen.getOsdPic(); });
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
        // Blocks are all one size and length stays put after a miss, so once one does not fit the
        // later ones are skipped too. The 0xFF test keeps the one-byte count from wrapping to 0.
        if (safeGetCastData(length, kBlockSize) == nullptr || count == 0xFF) {
            continue;
        }
        const tagSOGOsdAttrInfo& a = info.osdAttr;
        const tagSOGOsdPicParam& p = info.picParam;
        const std::size_t o = length;
        // Offsets count from the start of the block and have to stay below kBlockSize. Texts have
        // fixed widths: the source folder at 61 is given 128 bytes and ends where its file name
        // starts, at 189.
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
        // The head has one byte for the screen, so with several screens in the list the last one
        // written stays.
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
        // 105 is 4 for the record length, 2 for the ids, 5 x 4 for the text lengths, 4 for the
        // block length and 75 for the block. Texts of 20 bytes in total give a record of 125.
        const std::size_t record = 105 + textBytes;
        // The first record that does not fit ends the list; a u16 length caps the answer too.
        if (count == 0xFF || length + record > 0xFFFF || safeGetCastData(length, record) == nullptr) {
            break;
        }
        std::size_t o = length;
        // The length leaves out its own four bytes, so a record of 125 stores 121.
        putU32(o, static_cast<uint32_t>(record - 4));
        putU8(o + 4, id.getValue());
        putU8(o + 5, a.id.getValue());
        o += 6;
        for (const std::string* text : texts) {
            putU32(o, static_cast<uint32_t>(text->size()));
            putBytes(o + 4, reinterpret_cast<const uint8_t*>(text->data()), text->size());
            o += 4 + text->size();
        }
        // From here o stands at the block's length field; the 75 data bytes start at o + 4 and end
        // with the record.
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
    // Also reached when the screen is missing: the empty list then replaces the pairs of an
    // earlier push.
    setOsdPairs(std::move(pairs));
}
