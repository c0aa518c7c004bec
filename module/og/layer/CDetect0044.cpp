/*
 * Builds the answer listing the saved custom split-line sets of the target screens. doDetect
 * writes the head first, then walks the screens and their sets, advancing one offset by a fixed
 * block length per set. Block count and total length are known only after the walk, so they are
 * patched into the head last.
 */
#include "module/og/layer/CDetect0044.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"

namespace {
CObjectFactory::Register1<CDetect0044> s_registerDetect0044("CDetect0044");
CObjectFactory::Register1<CUpload0044> s_registerUpload0044("CUpload0044");
}  // namespace

CDetect0044::CDetect0044(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0044::doDetect()
{
    if (!writeHead(kAnswerId, kBlockLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    bool full = false;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        if (full) {
            break;
        }
        const uint8_t id = screen->getOutputGroupIdx().getValue();
        // The head has room for one screen id, so with several screens the last one visited stays
        // there.
        putU8(15, id);
        for (const tagSCustomLayerSplitLineInfo& set : screen->getSplitLine()->GetCustomLayerSplitLines()) {
            // Tested before writing, so a block is never cut in half; full carries the stop out to
            // the screen loop.
            if (count == kMaxBlocks || getCapacity() < o + kBlockLength) {
                full = true;
                break;
            }
            putU8(o, id);
            putU8(o + 1, set.id);
            putU8(o + 5, set.show);
            putU8(o + 6, static_cast<uint8_t>(set.horizontal.size()));
            putU8(o + 7, static_cast<uint8_t>(set.vertical.size()));
            putSplitLinePositions(*this, o + 12, set.horizontal);
            // Offsets 12 and 76 leave 64 bytes for each list, and 76 + 64 closes the 140-byte
            // block.
            putSplitLinePositions(*this, o + 76, set.vertical);
            o += kBlockLength;
            ++count;
        }
    }
    putU8(12, count);
    // Even 255 blocks take 35700 bytes, which leaves the 16-bit length ample room for the head.
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}
