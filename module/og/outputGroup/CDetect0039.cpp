/*
 * Packs the EDID settings of each target screen into fixed 269-byte records behind the common
 * head. The loop skips null screens and stops at the first record the buffer cannot take; the
 * count and total length are then written back into the head.
 */
#include "module/og/outputGroup/CDetect0039.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"

namespace {
CObjectFactory::Register1<CDetect0039> s_registerDetect("CDetect0039");
CObjectFactory::Register1<CUpload0039> s_registerUpload("CUpload0039");
}  // namespace

CDetect0039::CDetect0039(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0039::doDetect()
{
    if (!writeHead(kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        if (getCapacity() < o + kRecordLength) {
            break;
        }
        const tagSOGEDID edid = screen->getBasePara()->GetOGEDID();
        putU8(o, screen->getOutputGroupIdx().getValue());
        // The EDID part starts at byte 3 of the record: five 16-bit fields take its first 10 bytes
        // and the data block follows at byte 13.
        const std::size_t at = o + 3;
        putU16(at, edid.freq);
        putU16(at + 2, edid.width);
        putU16(at + 4, edid.height);
        putU16(at + 6, edid.flag);
        putU16(at + 8, edid.reserved);
        putBytes(at + 10, edid.data.data(), edid.data.size());
        o += kRecordLength;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
