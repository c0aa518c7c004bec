/*
 * Packs a screen's text displays into two binary answers, one with records of a fixed size and one
 * whose strings are sent at their own length. Both draw on the same static lookups in CDetect003b,
 * either from the ids in a request or from stored (screen, display) pairs. The virtual getOsdInfos
 * decides which of the two feeds doDetect, so the upload classes reuse the packing unchanged once
 * their pairs are set. Each doDetect writes the head first, appends records while they fit, and
 * fills in the total length and the record count last.
 */
#include "module/og/osd/CTextOsdAnswers.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/osd/COsdAnswerItems.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/ScreenCommandSupport.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

namespace {

using osdanswer::putRect;
using osdanswer::putText;

CObjectFactory::Register1<Obsolete::CDetect003b> s_register003b("CDetect003b");
CObjectFactory::Register1<Obsolete::CUpload003b> s_registerUpload003b("CUpload003b");
CObjectFactory::Register1<CDetect05b9> s_register05b9("CDetect05b9");
CObjectFactory::Register1<CUpload05b9> s_registerUpload05b9("CUpload05b9");

// A color takes 8 bytes, two single ones and three 16-bit channels. In the fixed record the font
// color at 112 therefore ends where the back color starts, at 120.
void putColor(CAbsDetect& answer, std::size_t offset, const tagSOGOsdColor& color)
{
    answer.putU8(offset, color.bitWidth);
    answer.putU8(offset + 1, color.flag);
    answer.putU16(offset + 2, color.r);
    answer.putU16(offset + 4, color.g);
    answer.putU16(offset + 6, color.b);
}

// Whether `size` bytes fit at `offset`; an empty string always does.
bool fits(CAbsDetect& answer, std::size_t offset, std::size_t size)
{
    // The size is compared with the space left because offset + size could wrap for a very large
    // size. The first test has to come before the subtraction, which would otherwise wrap below
    // zero.
    return size == 0 || (offset <= answer.getCapacity() && size <= answer.getCapacity() - offset);
}

}  // namespace

namespace Obsolete {

CDetect003b::CDetect003b(std::string className) : CDetectOutputGroup(std::move(className)) {}

// Static so that CDetect05b9 can answer the same kind of query without being derived from this
// class.
CDetect003b::OsdInfos CDetect003b::queriedOsdInfos(const SDetect* request)
{
    return osdanswer::queriedItems<tagSOGOsdSubtitleInfo>(request, kMaxQueriedIds, "getOsdInfos",
                                                          [](const COutputGroup& screen) { return screen.getOsd(); });
}

CDetect003b::OsdInfos CDetect003b::pairedOsdInfos(const COsdPairs::Pairs& pairs)
{
    return osdanswer::pairedItems<tagSOGOsdSubtitleInfo>(pairs,
                                                         [](const COutputGroup& screen) { return screen.getOsd(); });
}

// Keeps ids only, not the records. The text and attributes are looked up when the answer is built,
// so a change made between setting the pairs and sending is still reported.
COsdPairs::Pairs CDetect003b::screenPairs(SScreenGroupId id)
{
    COsdPairs::Pairs pairs;
    if (const std::shared_ptr<COutputGroup> screen = ScreenCommand::liveScreen(id); screen != nullptr) {
        for (const tagSOGOsdSubtitleInfo& info : screen->getOsd()->getOsds()) {
            pairs.emplace_back(id, info.osdAttr.id);
        }
    }
    return pairs;
}

CDetect003b::OsdInfos CDetect003b::getOsdInfos()
{
    return queriedOsdInfos(getDetectData());
}

uint32_t CDetect003b::doDetect()
{
    spdlog::info("{}::doDetect start", getClassName());
    if (!writeHead(kAnswerId, kRecordSize)) {
        return 0;
    }
    std::size_t length = kHeadLength;
    uint8_t count = 0;
    for (const auto& [id, info] : getOsdInfos()) {
        // The one-byte count and the buffer both end the list at a whole record.
        if (count == 0xFF || !fits(*this, length, kRecordSize)) {
            break;
        }
        const tagSOGOsdAttrInfo& a = info.osdAttr;
        const tagSOGOsdTextParam& t = info.textParam;
        const std::size_t o = length;
        // Fields sit at fixed offsets from the record start, and bytes between them are not
        // written here. The content at 292 is given 1024 bytes and ends at 1316, exactly
        // kRecordSize, so a longer field means changing that constant as well.
        putU8(o, id.getValue());
        putU8(o + 1, a.id.getValue());
        putU8(o + 4, static_cast<uint8_t>(a.enable));
        putU8(o + 5, a.type);
        putText(*this, o + 8, a.name, 32);
        putU8(o + 45, t.textEffectFlag);
        putText(*this, o + 46, t.faceName, 64);
        putU16(o + 110, t.fontSize);
        putColor(*this, o + 112, t.fontColor);
        putColor(*this, o + 120, t.backColor);
        putU16(o + 128, t.textPictureEffectFlag);
        putU16(o + 130, t.customPictureSize.width);
        putU16(o + 132, t.customPictureSize.height);
        putU16(o + 134, a.pictureSize.width);
        putU16(o + 136, a.pictureSize.height);
        putU16(o + 138, t.spacing);
        putU8(o + 143, a.posLock);
        putRect(*this, o + 144, a.display);
        putU8(o + 154, a.scroll.enable);
        putU8(o + 155, a.scroll.direction);
        putU32(o + 156, a.scroll.speed);
        putU8(o + 160, a.transparency);
        putText(*this, o + 164, a.thumbnailPathToWeb, 128);
        putText(*this, o + 292, t.content, 1024);
        spdlog::info("tarvik CArmToHostAnswer::detect3b()  pAnsOsdSubBlock->data.transparency {} {}", a.transparency,
                     a.thumbnailPathToWeb);
        length += kRecordSize;
        ++count;
        putU8(15, id.getValue());
    }
    // Done after the loop, so an empty list still gives a complete answer: the head alone, with a
    // count of 0.
    putU16(6, static_cast<uint16_t>(length));
    putU8(12, count);
    spdlog::info("{}::doDetect end subtitleCnt{}", getClassName(), count);
    return static_cast<uint32_t>(length);
}

}  // namespace Obsolete

CDetect05b9::CDetect05b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

CDetect05b9::OsdInfos CDetect05b9::getOsdInfos()
{
    return Obsolete::CDetect003b::queriedOsdInfos(getDetectData());
}

// Each record is a 16-byte start, the name, a 76-byte block, the face name, and then the thumbnail
// path and the content, each behind its own length. The cursor moves on only after a part is
// written, so it also serves as the running total length.
uint32_t CDetect05b9::doDetect()
{
    spdlog::info("CDetect05b9 {}::doDetect start", getClassName());
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t at = kHeadLength;
    uint8_t count = 0;
    // Writes one string at `at` and moves past it; false, with the log, when it does not fit.
    const auto putString = [this, &at](const std::string& text, const char* missing) {
        // Uses fits instead of safeGetCastData so that an empty string is accepted even when the
        // cursor stands at the very end of the buffer.
        if (!fits(*this, at, text.size())) {
            spdlog::error("CDetect05b9 {} is nullptr", missing);
            return false;
        }
        putBytes(at, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        at += text.size();
        return true;
    };
    // A length field; the buffer check logs one that does not fit.
    const auto putLength = [this, &at](const std::string& text) {
        if (safeGetCastData(at, 4) == nullptr) {
            return false;
        }
        putU32(at, static_cast<uint32_t>(text.size()));
        at += 4;
        return true;
    };
    for (const auto& [id, info] : getOsdInfos()) {
        if (count == 0xFF) {
            break;
        }
        const tagSOGOsdAttrInfo& a = info.osdAttr;
        const tagSOGOsdTextParam& t = info.textParam;
        // What fits of a record stays in the answer and in its length; only whole records count.
        const std::size_t start = at;
        if (safeGetCastData(at, 16) == nullptr) {
            break;
        }
        // The first four bytes of the record stay open for its length, which is known only after
        // the last string.
        putU8(at + 4, id.getValue());
        putU8(at + 8, a.id.getValue());
        putU32(at + 12, static_cast<uint32_t>(a.name.size()));
        at += 16;
        if (!putString(a.name, "pOsdNameStr")) {
            break;
        }
        const std::size_t p = at;
        if (safeGetCastData(p, 76) == nullptr) {
            break;
        }
        // 68 covers the bytes from p + 4 to p + 71. With this length field before them and the
        // face name length at p + 72 after them, the block comes to 4 + 68 + 4 = 76 bytes.
        putU32(p, 68);
        putU8(p + 6, static_cast<uint8_t>(a.enable));
        putU8(p + 7, a.type);
        putU8(p + 15, t.textEffectFlag);
        putU16(p + 16, t.fontSize);
        putColor(*this, p + 18, t.fontColor);
        putColor(*this, p + 26, t.backColor);
        putU16(p + 34, t.textPictureEffectFlag);
        putU16(p + 36, t.customPictureSize.width);
        putU16(p + 38, t.customPictureSize.height);
        putU16(p + 40, a.pictureSize.width);
        putU16(p + 42, a.pictureSize.height);
        putU16(p + 44, t.spacing);
        putU8(p + 49, a.posLock);
        putRect(*this, p + 50, a.display);
        putU8(p + 60, a.scroll.enable);
        putU8(p + 61, a.scroll.direction);
        putU32(p + 62, a.scroll.speed);
        putU8(p + 66, a.transparency);
        putU32(p + 72, static_cast<uint32_t>(t.faceName.size()));
        at += 76;
        // The calls run left to right and each moves the cursor, so their order is the byte order
        // of the record. The first one that fails stops the rest, and the record is not counted.
        if (!putString(t.faceName, "pFontStr") || !putLength(a.thumbnailPathToWeb) ||
            !putString(a.thumbnailPathToWeb, "pThumbnailPathStr") || !putLength(t.content) ||
            !putString(t.content, "pContentStr")) {
            break;
        }
        spdlog::info("CDetect05b9 font nameLen:{}, nameStr:{}", t.faceName.size(), t.faceName);
        spdlog::info("CDetect05b9 text content nameLen:{}, nameStr:{}", t.content.size(), t.content);
        spdlog::info("CDetect05b9 transparency:{}, thumbnailPathToWeb:{}", a.transparency, a.thumbnailPathToWeb);
        // Excludes the length field itself. A name of 5, a face name of 5, no thumbnail path and a
        // content of 10 bytes give 16 + 5 + 76 + 5 + 4 + 4 + 10 = 120, stored as 116.
        putU32(start, static_cast<uint32_t>(at - start - 4));
        ++count;
        // Reached for whole records only, so a record cut short does not change the screen id in
        // the head.
        putU8(15, id.getValue());
    }
    putU16(6, static_cast<uint16_t>(at));
    putU8(12, count);
    spdlog::info("CDetect05b9 {}::doDetect end subtitleCnt{}", getClassName(), count);
    return static_cast<uint32_t>(at);
}
