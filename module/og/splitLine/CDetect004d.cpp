/*
 * Builds answer 0x004d by giving writeScreenRecords() a callback that fills one record from a
 * screen's output-port split lines.
 */
#include "module/og/splitLine/CDetect004d.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"

namespace {
CObjectFactory::Register1<CDetect004d> s_registerDetect004d("CDetect004d");
CObjectFactory::Register1<CUpload004d> s_registerUpload004d("CUpload004d");
}  // namespace

CDetect004d::CDetect004d(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect004d::doDetect()
{
    return writeScreenRecords(kAnswerId, kBlockLength, [this](std::size_t o, COutputGroup& screen) {
        // A copy, so the counts and positions below agree even if a command changes the lines
        // meanwhile.
        const tagSOGSplitLineInfo info = screen.getSplitLine()->GetOutputPortSplitLineInfo();
        putU8(o, screen.getOutputGroupIdx().getValue());
        putU8(o + 1, info.show);
        putU8(o + 2, static_cast<uint8_t>(info.horizontal.size()));
        putU8(o + 3, static_cast<uint8_t>(info.vertical.size()));
        // 32 positions of two bytes take 64, so the lists at 8 and 72 end at 136.
        putSplitLinePositions(*this, o + 8, info.horizontal);
        putSplitLinePositions(*this, o + 72, info.vertical);
    });
}
