#pragma once

// The station-logo tests: an input card with one port on each of two FPGA chips, a text and a
// picture logo setting to store, and little-endian readers.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "tests/module/subBoard/input/InputCardKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace logokit {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kSlot = inputkit::kSlot;
constexpr ESubBoardID kBoard = Board_HDMIx4In;

inline uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t u32(const Bytes& b, std::size_t at)
{
    return u16(b, at) | (static_cast<uint32_t>(u16(b, at + 2)) << 16);
}

// A shown text logo of 200 x 40 at (10, 20): white text "LOGO" on a black background.
inline tagSStationLogoTextInfo textLogo(uint8_t shown = 1)
{
    tagSStationLogoTextInfo info;
    info.isShow = shown;
    info.display = {10, 20, 200, 40};
    tagSStationLogoTextParam& p = info.textParam;
    p.stationLogo_Opacity = 100;
    p.background_Opacity = 50;
    p.customDisplay = 0x03;  // canvas follows the display; font size given directly
    p.font = "DejaVuSans.ttf";
    p.fontSize = 50;
    p.fontColor = {8, 2, 255, 255, 255};
    p.bgColor = {8, 3, 0, 0, 0};
    p.textContent = "LOGO";
    return info;
}

class StationLogoTest : public inputkit::InputCardTest {
protected:
    void SetUp() override
    {
        InputCardTest::SetUp();
        std::error_code ec;
        std::filesystem::remove_all(device()->getDeviceSimulatorHelper()->getStoreDir() + "/inputBoard", ec);
        card = putInService<CInputBoardSimulator>(kSlot, kBoard, BoardSet_Input);
        ASSERT_NE(card, nullptr);
        card->CreateInputPortSimulator(17, SAllChipIdx(0), SFpgaChipPort(0));
        card->CreateInputPortSimulator(17, SAllChipIdx(1), SFpgaChipPort(0));
        card->updateAllPortIdx();
        ASSERT_NE(card->getPortSimulator<CInputPortSimulator*>(1), nullptr);
    }
    CVideoSource& source(uint8_t idx) const
    {
        return *card->getPortSimulator<CInputPortSimulator*>(idx)->getVideoSource();
    }
    CVideoSourceStation& station(uint8_t idx) const { return *source(idx).getStation(); }
    // Port `idx` receives a connected 1920 x 1080 signal.
    void giveSignal(uint8_t idx, uint16_t width = 1920, uint16_t height = 1080)
    {
        tagSVibEachSignalInfo info;
        info.flags = 1;
        info.width = width;
        info.height = height;
        info.freq = 6000.0F;
        source(idx).SetSignalInfo(info);
    }

    CInputBoardSimulator* card = nullptr;
};

}  // namespace logokit
