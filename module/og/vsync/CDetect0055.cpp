#include "module/og/vsync/CDetect0055.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace {
CObjectFactory::Register1<CDetect0055> s_registerDetect0055("CDetect0055");
CObjectFactory::Register1<CUpload0055> s_registerUpload0055("CUpload0055");

// Two decimals, halves away from zero.
float twoDecimals(float rate)
{
    return std::round(rate * 100.0F) / 100.0F;
}

// `rate` in hundredths or ten-thousandths of a frame per second, nearest (halves away from zero);
// a rate below 10 frames per second reads 0, the hosts take it as none.
uint32_t scaled(float rate, float scale)
{
    if (std::fabs(rate) < 10.0F) {
        return 0;
    }
    return static_cast<uint32_t>(std::lround(static_cast<double>(rate) * static_cast<double>(scale)));
}
}  // namespace

CDetect0055::CDetect0055(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0055::doDetect()
{
    if (!writeHead(kAnswerId, kRecordLength)) {
        return 0;
    }
    std::size_t o = kHeadLength;
    uint8_t count = 0;
    for (const std::shared_ptr<COutputGroup>& screen : targetScreens()) {
        // The count byte is full at 255: the answer ends there, so that count and length agree.
        if (getCapacity() < o + kRecordLength || count == 0xFF) {
            break;
        }
        writeRecord(o, *screen);
        o += kRecordLength;
        ++count;
    }
    putU8(12, count);
    putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

void CDetect0055::writeRecord(std::size_t o, COutputGroup& screen)
{
    COutputGroupVsync* vsync = screen.getVsync();
    const tagSOGVsyncInfo info = vsync->GetVsyncInfo();
    const unsigned id = screen.getOutputGroupIdx().getValue();
    // The back board measures only screens that reach a port.
    const float backBoard = screen.getOutputPort()->getOutputPortCnt() > 0 ? info.backBoardFrameInterval : 0.0F;
    const float freq = twoDecimals(info.curFrameInterval);
    const float realFreq = twoDecimals(backBoard);
    CLog::dev_info("CDetect0055 grpIdx:{}, frameInterval:{}, freq:{}.", id, info.curFrameInterval, freq);
    CLog::dev_info("CDetect0055 grpIdx:{}, realFpgeFrameInterval:{}, realFpgaFreq:{}.", id, backBoard, realFreq);

    putU8(o, static_cast<uint8_t>(id));
    putU8(o + 1, info.vsync);
    putU32(o + 2, info.phase);
    putU32(o + 6, vsync->GetVsyncSrcFrameInterval(calWay_times100));
    putU16(o + 12, info.source.slot);
    putU8(o + 14, info.source.boardType);
    putU8(o + 15, info.source.boardIdx);
    putU8(o + 16, info.source.videoType);
    putU8(o + 17, info.source.videoIdx);
    putU8(o + 18, info.curVsync);
    putU16(o + 19, info.curSource.slot);
    putU8(o + 21, info.curSource.boardType);
    putU8(o + 22, info.curSource.boardIdx);
    putU8(o + 23, info.curSource.videoType);
    putU8(o + 24, info.curSource.videoIdx);
    const auto freq100 = static_cast<uint16_t>(scaled(freq, 100.0F));
    const uint32_t freq10000 = scaled(freq, 10000.0F);
    putU16(o + 25, freq100);
    putU32(o + 27, freq10000);
    putU32(o + 35, scaled(realFreq, 10000.0F));
    spdlog::debug("CDetect0055 grpIdx:{} freq:{} freq10000:{} srcFrameInterval:{} curVsync:{}", id, freq100, freq10000,
                  vsync->GetVsyncSrcFrameInterval(calWay_times100), info.curVsync);
}
