// The handler time of two input commands on the host-frame thread, in process: the EDID command
// 0x0404/00 on one port (a new EDID each time: store, disable, scaler and EDID frames, immediate
// save, the port's wait and the five pushes), and the brightness command 0x0440/00 for every port
// of 1 and of 18 HDMI x4 input cards (a full chassis of input slots, four ports each: store, the
// frames of every card, the save request and the push). Frames, pushes and saves are taken by
// sinks that drop them: what is measured is the handler's own work.
//
//   build/bench/input_commands_bench
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace {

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
BenchRoot& benchRoot()
{
    static BenchRoot instance;
    return instance;
}

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}
void dropSaves(const SStoreParamItem& /*request*/) {}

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

void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The video chip's data of an HDMI x4 card: four ports at 1920 x 1080, 60 Hz.
Bytes videoData()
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
void fillChassis(CDeviceSimulator& device, std::size_t cards)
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

Bytes hostFrame(uint16_t cmd, const Bytes& payload)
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

std::shared_ptr<SFrameWrapper> wrap(const Bytes& bytes)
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

void BM_EdidCommand(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, 1);
    const uint16_t slot = device->getSlotConfig()->GetInputSlots().front();
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame040400");
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    for (uint16_t width : {1280, 1920}) {
        Bytes payload(272, 0);
        put(payload, 0, slot, 2);
        payload[2] = kHdmi;
        payload[4] = 17;
        put(payload, 6, 6000, 2);
        put(payload, 8, width, 2);
        put(payload, 10, 720, 2);
        frames.push_back(wrap(hostFrame(0x0404, payload)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["frames_per_call"] =
        benchmark::Counter(static_cast<double>(sinks.frames.frames), benchmark::Counter::kAvgIterations);
}

void BM_BrightnessAllPorts(benchmark::State& state)
{
    benchRoot();
    SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    fillChassis(*device, static_cast<std::size_t>(state.range(0)));
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame044000");
    std::vector<std::shared_ptr<SFrameWrapper>> frames;
    for (uint16_t bright : {5000, 6000}) {
        Bytes payload(8, 0);
        put(payload, 0, 0xFFFF, 2);
        payload[2] = kHdmi;
        payload[5] = 0xFF;
        put(payload, 6, bright, 2);
        frames.push_back(wrap(hostFrame(0x0440, payload)));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(handler->process());
    }
    state.counters["cards"] = static_cast<double>(device->getSubBoardSimulators<CInputBoardSimulator*>(1).size());
    state.counters["frames_per_call"] =
        benchmark::Counter(static_cast<double>(sinks.frames.frames), benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_EdidCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrightnessAllPorts)->Arg(1)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
