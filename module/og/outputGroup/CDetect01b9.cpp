/*
 * Sends the id and uncut name of each target screen in records whose length follows the name. Each
 * record is tested for its head and then for its name before anything is written, and the next one
 * starts directly after the name's last byte. Count and total length go into the head at the end.
 */
#include "module/og/outputGroup/CDetect01b9.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect01b9> s_registerDetect("CDetect01b9");
CObjectFactory::Register1<CUpload01b9> s_registerUpload("CUpload01b9");
}  // namespace

CDetect01b9::CDetect01b9(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect01b9::doDetect()
{
    spdlog::info("tarvik CDetect01b9::doDetect() start");
    // Records have no common size, so the head carries 0 and each record gives its own length.
    if (!writeHead(kAnswerId, 0)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (screen == nullptr) {
            continue;
        }
        // Keeps the start of the record, since the two length fields are written after o has moved
        // on.
        const std::size_t record = o;
        if (safeGetCastData(record, kRecordHeadLength) == nullptr) {
            break;
        }
        const std::string name = screen->getBasePara()->GetOGName();
        // A record whose name does not fit is not begun: the answer ends at the last whole record.
        if (safeGetCastData(record + kRecordHeadLength, name.size()) == nullptr) {
            spdlog::error("CDetect01b9 pFileNameStr is nullptr");
            break;
        }
        putU8(record + 4, screen->getOutputGroupIdx().getValue());
        putBytes(record + kRecordHeadLength, reinterpret_cast<const uint8_t*>(name.data()), name.size());
        o = record + kRecordHeadLength + name.size();
        spdlog::info("CDetect01b9 group nameLen:{}, nameStr:{}", name.size(), name);
        putU32(record + 8, static_cast<uint32_t>(name.size()));
        // The leading length leaves out its own 4 bytes: a 5-byte name gives 13, while the record
        // takes 12 + 5 = 17 bytes.
        putU32(record, static_cast<uint32_t>(name.size() + 8));
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    spdlog::info("tarvik CDetect01b9::doDetect() end answerLen{}", o);
    return static_cast<uint32_t>(o);
}
