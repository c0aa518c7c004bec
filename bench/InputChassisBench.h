// What the input benchmarks share: a temporary root with logging off, sinks that drop the pushes,
// saves and FPGA frames a handler makes, a chassis of HDMI x4 input cards reported until they are in
// service, and host frames to hand the handlers.
#pragma once

#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "support/TempRoot.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace inputbench {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kHdmi = 0x11;
constexpr std::size_t kPorts = 4;

struct BenchRoot {
    BenchRoot()
    {
        spdlog::set_level(spdlog::level::off);
        // The handlers reach the device model through the hook the composition root sets.
        CBaseFrame::setDeviceSimulatorHook([] { return CDeviceSimulator::getInstance(); });
    }
    TempRoot root{true};
};
inline BenchRoot& benchRoot()
{
    static BenchRoot instance;
    return instance;
}

inline void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
inline void dropSaves(const SStoreParamItem& /*request*/) {}

class CDroppedFrames : public IFpgaFrameOutput {
public:
    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& /*frame*/) override { ++frames; }
    void queue(const std::shared_ptr<SFrameWrapper>& /*frame*/) override { ++frames; }
    bool queue(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override
    {
        ++frames;
        return true;
    }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& /*frame*/) override { return true; }
    void rawHeader(taSRawContextMac& header) override { header = {}; }
    uint64_t frames = 0;
};

inline void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The video chip's data of an HDMI x4 card: four ports at 1920 x 1080, 60 Hz.
inline Bytes videoData()
{
    Bytes data(560, 0);
    data[0] = kPorts;
    data[12] = 1;  // link up
    for (std::size_t p = 0; p < kPorts; ++p) {
        const std::size_t at = 27 + 96 * p;
        data[at] = 17;
        data[at + 2] = 1;
        put(data, at + 3, 125000000 / 60, 4);
        put(data, at + 7, 1125, 2);
        put(data, at + 11, 1080, 2);
        put(data, at + 13, 1920, 2);
        data[at + 15] = 3;
    }
    return data;
}

// The back board and `cards` HDMI x4 cards in the input slots, reported until they are in service.
inline void fillChassis(CDeviceSimulator& device, std::size_t cards)
{
    std::vector<CBoardInfoPacketBuilder::SRecord> records;
    for (uint8_t chip = 0; chip < 3; ++chip) {
        CBoardInfoPacketBuilder::SRecord back;
        back.slot = 241;
        back.boardType = 0xF1;
        back.chipIdx = chip;
        back.chipType = chip == 2 ? 3 : 2;
        back.majorVersion = 1;
        records.push_back(back);
    }
    std::size_t placed = 0;
    for (uint16_t slot : device.getSlotConfig()->GetInputSlots()) {
        if (placed++ == cards) {
            break;
        }
        for (uint8_t chip = 0; chip < 2; ++chip) {
            CBoardInfoPacketBuilder::SRecord r;
            r.slot = slot;
            r.boardType = kHdmi;
            r.chipIdx = chip;
            r.chipType = BoardChipType_FPGA;
            r.majorVersion = 1;
            r.temperature = 0xC198;
            if (chip == 0) {
                r.extension = videoData();
            }
            records.push_back(r);
        }
    }
    std::list<std::shared_ptr<SFrameWrapper>> group;
    for (const auto& bytes : CBoardInfoPacketBuilder::burst(records)) {
        auto packet = std::make_shared<SFrameWrapper>();
        packet->setData(bytes.data(), bytes.size());
        group.push_back(packet);
    }
    for (int second = 0; second < 6; ++second) {
        device.Frame0AUpdateData(group);
    }
}

inline Bytes hostFrame(uint16_t cmd, const Bytes& payload)
{
    Bytes bytes(16 + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 16);
    bytes[0] = static_cast<uint8_t>(cmd);
    bytes[1] = static_cast<uint8_t>(cmd >> 8);
    bytes[3] = static_cast<uint8_t>(bytes.size());
    bytes[4] = static_cast<uint8_t>(bytes.size() >> 8);
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    return bytes;
}

inline std::shared_ptr<SFrameWrapper> wrap(const Bytes& bytes)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

struct SSinks {
    SSinks()
    {
        IDataToHost::setUploadHandOffForTesting(&dropPushes);
        SStoreParamItem::setRequestHandOffForTesting(&dropSaves);
        CArmToFpgaFrame::setFrameOutputForTesting(&frames);
    }
    ~SSinks()
    {
        CArmToFpgaFrame::setFrameOutputForTesting(nullptr);
        SStoreParamItem::setRequestHandOffForTesting(nullptr);
        IDataToHost::setUploadHandOffForTesting(nullptr);
    }
    CDroppedFrames frames;
};

}  // namespace inputbench
