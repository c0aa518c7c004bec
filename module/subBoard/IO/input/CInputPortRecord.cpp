/*
 * Translates the bytes of one port record into signal, audio and HDR structures, and applyTo hands
 * them to the port's video and audio sources. Fields sit at fixed offsets from the record's start,
 * and the caller's SDecode chooses which of them a card kind uses. A source setter that returns
 * true becomes one change flag in the result.
 */
#include "module/subBoard/IO/input/CInputPortRecord.h"

#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

float CInputPortRecord::frameRate(uint32_t clockCount)
{
    if (clockCount == 0) {
        return 0.0F;
    }
    // The added 0.005 becomes half a unit after the scaling, so cutting the result to an integer
    // rounds it: a count of 2500000 gives 50.005 x 100 = 5000.5.
    return (1.25e8F / static_cast<float>(clockCount) + 0.005F) * 100.0F;
}

tagSVibEachSignalInfo CInputPortRecord::signalInfo(uint8_t speedLevel, bool formatBit5, bool timingB) const
{
    tagSVibEachSignalInfo info;
    info.flags = connected() ? 0x01 : 0x00;
    info.speedLevel = speedLevel;
    info.width = u16(13);
    info.height = u16(11);
    info.freq = frameRate(clockCount());
    // Byte 15 supplies the low five bits: 0x03 there and bit 0 of byte 32 set give 0x23 with
    // formatBit5, and 0x03 without it.
    info.videoFormat = static_cast<uint8_t>((u8(15) & 0x1F) | (formatBit5 ? (u8(32) & 0x01) << 5 : 0));
    info.clockCount = clockCount();
    info.hsyncNum = u16(7);
    info.timingB = timingB ? u16(9) : 0;
    return info;
}

tagSInputBoardAudioInfo CInputPortRecord::audioInfo(bool rounded, bool repeatValueC) const
{
    tagSInputBoardAudioInfo info;
    info.isAudio = u8(17);
    info.channelNum = u8(18);
    info.status[0] = u8(19);
    info.status[1] = u8(20);
    info.samplingRate = rounded ? CIOBoardSimluator::roundToNearest(sampleRate()) : sampleRate();
    info.valueC = u16(24);
    info.valueD = repeatValueC ? u16(24) : u16(26);
    return info;
}

tagSVibVideoHDRInfo CInputPortRecord::hdrInfo() const
{
    tagSVibVideoHDRInfo info;
    info.rcvInfoFrame = u8(32);
    info.bSupportHdr = u8(32);
    info.colorSpace = u8(33);
    info.colorimetry = u8(34);
    info.grayRange = u8(35);
    info.metadata.EOTFRange = u8(43);
    return info;
}

std::set<ESubBoardChangeFlag> CInputPortRecord::applyTo(CInputPortSimulator& port, const SDecode& how) const
{
    std::set<ESubBoardChangeFlag> flags;
    if (CVideoSource* source = port.getVideoSource()) {
        if (source->SetSignalInfo(signalInfo(how.speedLevel, how.formatBit5, how.timingB))) {
            flags.insert(SubBoardChange_Signal);
        }
        if (how.hdr && source->SetHdrInfo(hdrInfo())) {
            flags.insert(SubBoardChange_Video8);
        }
        if (how.hdcp && source->SetHdcpMessage(hdcp())) {
            flags.insert(SubBoardChange_Hdcp);
        }
    }
    if (CAudioSource* audio = port.getAudioSource(); audio != nullptr && how.audio) {
        // The maximum level is stored without raising a flag; only the audio record below can do
        // that.
        if (how.maxLevel) {
            audio->setAudioMaxSignalInfo(maxAudioLevel());
        }
        if (audio->setAudioInputBoardInfo(audioInfo(how.roundSampleRate, how.repeatValueC))) {
            flags.insert(SubBoardChange_AudioInfo);
        }
    }
    return flags;
}
