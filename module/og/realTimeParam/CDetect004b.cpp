/*
 * Answers with one fixed-length record per screen, filled by a callback that gets the record's
 * offset and the screen.
 */
#include "module/og/realTimeParam/CDetect004b.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/realTimeParam/COutputGroupRealTimeParam.h"

namespace {
CObjectFactory::Register1<CDetect004b> s_registerDetect004b("CDetect004b");
CObjectFactory::Register1<CUpload004b> s_registerUpload004b("CUpload004b");
}  // namespace

CDetect004b::CDetect004b(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect004b::doDetect()
{
    return writeScreenRecords(kAnswerId, kBlockLength, [this](std::size_t o, COutputGroup& screen) {
        // One copy serves the whole record, so its fields come from a single read.
        const tagSOGRealTimeParam param = screen.getRealTimeParam()->GetOGRealTimeParam();
        putU8(o, screen.getOutputGroupIdx().getValue());
        putU8(o + 1, param.enable);
        putU8(o + 2, param.freeze);
        // Bytes 3 to 6 and 15 to 17 of the record are not written here.
        putU8(o + 7, param.testMode);
        putU16(o + 8, param.testRed);
        putU16(o + 10, param.testGreen);
        putU16(o + 12, param.testBlue);
        putU8(o + 14, param.measuringColorSpace);
    });
}
