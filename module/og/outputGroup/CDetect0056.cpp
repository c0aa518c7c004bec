/*
 * Sends the frequency multiplication settings of each target screen as a head followed by one
 * entry per sub-frame in use, so blocks differ in length. The loop checks space twice per screen,
 * for the head and then for the entries, and stops at the first shortage. Total length and count
 * are written after the loop.
 */
#include "module/og/outputGroup/CDetect0056.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/CUpload0056.h"

#include <algorithm>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0056> s_registerDetect("CDetect0056");
CObjectFactory::Register1<CUpload0056> s_registerUpload("CUpload0056");
}  // namespace

CDetect0056::CDetect0056(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0056::doDetect()
{
    // The record size starts at 0 because it depends on the sub-frame count; the loop sets it for
    // each screen, and it stays 0 when no screen is answered.
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        // One copy: the host-frame thread may change the settings while a push is built.
        const tagSOGFreqMultInfo info = screen->getFreqMult()->GetFreqMultInfo();
        const uint8_t automatic = screen->getFreqMult()->GetAutoFreqMultInfo();
        // The model refuses more sub-frames than its tables hold; a guard all the same, as the
        // entries are read from those tables.
        const std::size_t entries = std::min<std::size_t>(info.multiple, tagSOGFreqMultInfo::kSubFrames);
        if (o + kScreenHeadLength > getCapacity()) {
            logRecordError("screen head", o);
            break;
        }
        putU32(8, static_cast<uint32_t>(kEntryLength * entries + kEntryLength));
        putU8(o, screen->getOutputGroupIdx().getValue());
        putU8(o + 1, info.enable);
        putU8(o + 2, info.mode);
        // Sends the clamped number rather than info.multiple, so it agrees with the number of
        // entries written below.
        putU8(o + 3, static_cast<uint8_t>(entries));
        putU8(o + 4, automatic);
        o += kScreenHeadLength;
        if (o + kEntryLength * entries > getCapacity()) {
            logRecordError("entries", o);
            break;
        }
        for (std::size_t i = 0; i < entries; ++i) {
            // Within an entry the colours sit at 4, 6 and 8 and the coordinates at 12 and 16. The
            // next entry begins 20 bytes on, so its x is at byte 32 counted from the first entry.
            putU8(o, static_cast<uint8_t>(i));
            putU8(o + 1, info.content[i]);
            putU16(o + 4, info.rgb[i].r);
            putU16(o + 6, info.rgb[i].g);
            putU16(o + 8, info.rgb[i].b);
            putU32(o + 12, info.coordinate[i].x);
            putU32(o + 16, info.coordinate[i].y);
            o += kEntryLength;
        }
        // Reached after the last entry is written, so a screen whose entries did not fit is not
        // counted.
        ++count;
    }
    putU16(6, static_cast<uint16_t>(o));
    putU8(12, count);
    return static_cast<uint32_t>(o);
}
