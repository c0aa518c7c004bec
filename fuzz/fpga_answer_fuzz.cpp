// Arbitrary bytes as a run of FPGA answer frames, each handed to the parser of
// its channel as the event loop does (raw link, SPI, and the RK module's I2C
// link). The input is a sequence of records: one byte selecting the channel,
// a little-endian u16 length, then that many frame bytes (cut at the end of
// the input).
#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "core/parser/CArmToRKParser.h"
#include "core/parser/CFtaParser.h"
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {
// An output card with a few ports, so that receiving-card replies find one.
CSubBoardSimulator* createOutputCard(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid,
                                     CDeviceSimulator* device)
{
    auto* card = new CNetportBoardSimulator(slot, type, set, valid, device);
    for (uint8_t chip = 0; chip < 2; ++chip) {
        for (uint16_t port = 0; port < 4; ++port) {
            card->createPortSimulator<COutputPortSimulator>(SAllChipIdx(chip), SFpgaChipPort(port),
                                                            SGlobalPort(static_cast<uint16_t>(chip * 4 + port)));
        }
    }
    return card;
}

void setUpChassis()
{
    // The service's centre manager gives the FPGA answer handlers the device model; without the
    // rest of the service, the harness does that itself.
    CBaseFrame::setDeviceSimulatorHook([] { return CDeviceSimulator::getInstance(); });
    CFpgaToArmFrame0a::setReceiverHook(
        []() -> IFrame0AUpdate* { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); });
    CSubBoardFactory::registerBoard(Board_RJ45x8Netport, BoardSet_Output, &createOutputCard);
    CDeviceSimulator::getInstance()->createSubBoardSimulator(1, Board_RJ45x8Netport, BoardSet_Output, 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        spdlog::set_level(spdlog::level::off);
        setUpChassis();
        return true;
    }();
    (void)ready;

    constexpr EFrameChannelType kChannels[] = {FrameChannelType_FTA_LAN, FrameChannelType_FTA_SPI,
                                               FrameChannelType_IIC7};
    size_t at = 0;
    while (size - at >= 3) {
        const EFrameChannelType channel = kChannels[data[at] % 3];
        const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        at += 3;
        auto frame = std::make_shared<SFrameWrapper>();
        frame->channelType = channel;
        frame->setData(data + at, length);
        at += length;
        if (channel == FrameChannelType_IIC7) {
            CArmToRKParser::getInstance()->setInputFrame(frame);
        } else {
            CFtaParser::getInstance()->setInputFrame(frame);
        }
    }
    return 0;
}
