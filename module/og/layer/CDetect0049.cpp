/*
 * Builds the answer with the current split-line settings of the target screens, one fixed-size
 * block per screen. doDetect writes the head, fills blocks while they fit, then patches block
 * count and total length into the head. A failed head gives length 0.
 */
#include "module/og/layer/CDetect0049.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect0049> s_registerDetect0049("CDetect0049");
CObjectFactory::Register1<CUpload0049> s_registerUpload0049("CUpload0049");
}  // namespace

CDetect0049::CDetect0049(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0049::doDetect()
{
    if (!writeHead(kAnswerId, kBlockLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        // The first screen without room for a whole block ends the answer, so it holds complete
        // blocks for the leading screens.
        if (getCapacity() < o + kBlockLength) {
            break;
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        const tagSOGSplitLineInfo info = screen->getSplitLine()->GetSplitLineInfo();
        putU8(o, id);
        putU8(o + 1, info.show);
        putU8(o + 2, static_cast<uint8_t>(info.horizontal.size()));
        putU8(o + 3, static_cast<uint8_t>(info.vertical.size()));
        putSplitLinePositions(*this, o + 8, info.horizontal);
        // Horizontal positions start at 8 and vertical ones at 72, 64 bytes each, which ends the
        // block at 136.
        putSplitLinePositions(*this, o + 72, info.vertical);
        spdlog::info("tarvik CDetect0049::doDetect og{} hSize{} vSize{}", id, info.horizontal.size(),
                     info.vertical.size());
        o += kBlockLength;
        ++count;
    }
    // Counts the blocks written, which can be fewer than the target screens when the buffer ran
    // out.
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
