/*
 * Collects display settings from several parts of each target screen, such as layout, image, fade,
 * colour, output port and virtual pixel, into one fixed 68-byte record. Null screens are skipped,
 * and the loop ends when a further whole record would not fit. Count and total length are written
 * into the head afterwards.
 */
#include "module/og/outputGroup/CDetect0057.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect0057> s_registerDetect("CDetect0057");
CObjectFactory::Register1<CUpload0057> s_registerUpload("CUpload0057");
}  // namespace

CDetect0057::CDetect0057(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0057::doDetect()
{
    spdlog::info("tarvik detect57 m_maxBuffLen{} m_maxBuffLen{}", getCapacity(), kHeadLength);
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
        putU8(o, screen->getOutputGroupIdx().getValue());
        // Layout enable goes to bit 0 and no-signal display to bit 3, so both on gives 0x09.
        // Masking with 0x01 keeps a larger value from spilling into neighbouring bits.
        const auto flags = static_cast<uint8_t>((screen->getBasePara()->GetEnableLayout() & 0x01) |
                                                ((screen->getImage()->getNoSignalDisplay() & 0x01) << 3));
        putU8(o + 4, flags);
        putU8(o + 13, screen->getFade()->GetFadeinFadeoutEnable());
        putU16(o + 14, screen->getFade()->GetFadeinFadeoutTime());
        putU16(o + 16, screen->getColor()->GetOGMaxFrameRate());
        putU8(o + 18, screen->getColor()->GetOGBitWidth());
        putU8(o + 19, screen->getOutputPort()->getSeamEnable());
        putU16(o + 20, screen->getOutputPort()->getSeamHorSpacing());
        putU16(o + 22, screen->getOutputPort()->getSeamVerSpacing());
        // The virtual-pixel setting: its status, then its flags.
        const tagSOGVirtualPixelInfo pixel = screen->getVirtualPixel()->GetVirtualPixelInfo();
        // Both bytes come from the one copy taken above, so status and flags belong to the same
        // read.
        putU8(o + 32, pixel.status);
        putU8(o + 33, pixel.flags);
        // Advances by the full record although the last field written is at byte 33: with two
        // screens, the second id lies 68 bytes after the first.
        o += kRecordLength;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
