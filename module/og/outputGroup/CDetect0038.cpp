/*
 * Packs one fixed 68-byte record per target screen behind the common head, holding the screen id
 * and its name cut to 64 bytes. The record count and total length go into the head last, once the
 * loop has settled both.
 */
#include "module/og/outputGroup/CDetect0038.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
CObjectFactory::Register1<Obsolete::CDetect0038> s_registerDetect("CDetect0038");
}  // namespace

namespace Obsolete {
CDetect0038::CDetect0038(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0038::doDetect()
{
    spdlog::info("tarvik CDetect0038::doDetect() start");
    if (!writeHead(kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        // Tested before a record's first byte is written, so the answer ends on a whole record and
        // the count matches it.
        if (getCapacity() < o + kRecordLength) {
            break;
        }
        putU8(o, screen->getOutputGroupIdx().getValue());
        const std::string name = screen->getBasePara()->GetOGName();
        // A 70-byte name loses its last 6 bytes, and a name of exactly 64 bytes fills the field
        // with no terminator.
        putBytes(o + 1, reinterpret_cast<const uint8_t*>(name.data()), std::min(name.size(), kNameLength));
        o += kRecordLength;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("tarvik CDetect0038::doDetect() end answerLen{}", o);
    return static_cast<uint32_t>(o);
}
}  // namespace Obsolete
