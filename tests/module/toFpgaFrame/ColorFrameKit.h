#pragma once

// Cards, input sources and screens for the HDR, timing, gamut and brightness
// frames: video output cards with their EDID record, input cards whose ports
// report HDR information, and bodies written as offset/value edits.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/ScreenLayers.h"

#include <initializer_list>
#include <utility>

namespace colorkit {

using framekit::Bytes;

constexpr ESubBoardID kInputCard = Board_HDMIx4In;
constexpr EVideoPortType kHdmiPort = 16;

// A zero body of `size` bytes with the command byte and the given bytes set.
inline Bytes body(std::size_t size, uint8_t command, std::initializer_list<std::pair<std::size_t, uint8_t>> bytes)
{
    Bytes b(size, 0);
    b[0] = command;
    for (const auto& [offset, value] : bytes) {
        b.at(offset) = value;
    }
    return b;
}

inline void putU16(Bytes& bytes, std::size_t offset, uint16_t value)
{
    bytes.at(offset) = static_cast<uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

inline tagSAnsVobVideoEDIDData edidRecord(uint16_t width, uint16_t height, uint16_t freq, uint16_t flag)
{
    tagSAnsVobVideoEDIDData record;
    record.edid.width = width;
    record.edid.height = height;
    record.edid.freq = freq;
    record.edid.flag = flag;
    return record;
}

class ColorFrameTest : public framekit::FrameModelTest {
protected:
    // A video output card in service with HDMI ports at the given places.
    CVideoOutputBoardSimulator* videoCard(uint16_t slot, uint8_t type, std::initializer_list<framekit::PortPlace> ports)
    {
        auto* card = putInService<CVideoOutputBoardSimulator>(slot, static_cast<ESubBoardID>(type), BoardSet_Output);
        if (card == nullptr) {
            return nullptr;
        }
        uint16_t global = 0;
        for (const framekit::PortPlace& place : ports) {
            card->createPortSimulator<CVideoOutputPortSimulator>(kHdmiPort, SAllChipIdx(place.chip),
                                                                 SFpgaChipPort(place.idxToBoard), SGlobalPort(global++),
                                                                 place.idxToBoard);
        }
        return card;
    }

    // An input card whose port `port` reports `info`.
    CInputBoardSimulator* inputCard(uint16_t slot, uint8_t port, const tagSVibVideoHDRInfo& info)
    {
        auto* card = putInService<CInputBoardSimulator>(slot, kInputCard, BoardSet_Input);
        if (card == nullptr) {
            return nullptr;
        }
        auto* input = card->createPortSimulator<CInputPortSimulator>(EVideoPortType{17}, SAllChipIdx(0),
                                                                     SFpgaChipPort(port), card);
        input->setPortIdxToBoard(port);
        input->getVideoSource()->SetHdrInfo(info);
        // A layer shows a clip of its source: clip 0, the whole picture.
        input->getVideoSource()->getClipObj()->AddVibVideoMultiClip(SVibVideoMultiClip{});
        return card;
    }

    static void setHdr(COutputGroup& screen, uint8_t mode, uint16_t sourceSlot = 0, uint8_t sourceType = 0,
                       uint8_t videoIndex = 0)
    {
        tagSOGHDR hdr;
        hdr.mode = mode;
        hdr.sourceSlot = sourceSlot;
        hdr.sourceBoardType = sourceType;
        hdr.videoIndex = videoIndex;
        screen.getColor()->SetOGHDR(hdr);
    }

    // One valid layer showing port `port` of the input card at `slot`.
    static void showInput(COutputGroup& screen, uint16_t slot, uint8_t port)
    {
        setLayers(*screen.getLayer(), {layerOn(slot, static_cast<uint8_t>(kInputCard), port)});
    }

    // The colour records these builders read, all zero (a new screen starts with the Rec. 709
    // defaults of its precise colour management and full gains instead), and no measuring colour
    // space (a revived screen keeps the one it had), so that each test sets only what it reads.
    static void zeroColour(COutputGroup& screen)
    {
        screen.getRealTimeParam()->SetTestMode(0, 0);
        COutputGroupColor& color = *screen.getColor();
        color.SetOGPreciseColorManagement(tagSOGPreciseColorManagement{});
        color.SetOGColorTemperatureInfo(tagSOGColorTemperature{});
        color.SetOGColorAdjustInfo(tagSOGColorAdjust{});
        color.SetOGHDR(tagSOGHDR{});
    }

    static void setMeasuring(COutputGroup& screen, bool on)
    {
        const uint8_t mode = screen.getRealTimeParam()->GetOGRealTimeParam().testMode;
        screen.getRealTimeParam()->SetTestMode(mode, on ? 1 : 0);
    }

    // Flag byte, kelvin, red, green and blue levels.
    static void setColorTemperature(COutputGroup& screen, uint8_t flag, uint16_t kelvin, uint16_t red, uint16_t green,
                                    uint16_t blue)
    {
        screen.getColor()->SetOGColorTemperatureInfo({flag, kelvin, red, green, blue});
    }
};

}  // namespace colorkit
