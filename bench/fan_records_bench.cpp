// Cost of one second of fan reports on the frame thread: the back board's three chips with their
// payloads (genlock, vsync, fan speeds, sensors) and two fan-control boards with ten fans each,
// judged by the device root and walked through the boards (fan speeds, connect states, the
// automatic speed from the hottest card chip, the pushes they ask for).

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

struct BenchRoot {
    BenchRoot() { spdlog::set_level(spdlog::level::off); }
    TempRoot root{true};
};

BenchRoot& benchRoot()
{
    static BenchRoot instance;
    return instance;
}

void dropPushes(const IDataToHost::PushList& /*objects*/, EUploadMethod /*method*/) {}

CBoardInfoPacketBuilder::SRecord chip(uint16_t slot, uint8_t boardType, uint8_t idx, std::vector<uint8_t> extension)
{
    CBoardInfoPacketBuilder::SRecord r;
    r.slot = slot;
    r.boardType = boardType;
    r.chipIdx = idx;
    r.chipType = boardType == 0xFB ? 2 : 1;
    r.majorVersion = 1;
    r.temperature = 0xC198;
    r.extension = std::move(extension);
    return r;
}

// Ten turning fans whose speeds wander by `wobble`, and a board temperature.
std::vector<uint8_t> fanBoardData(uint16_t wobble)
{
    std::vector<uint8_t> data(24 + 80, 0);
    data[0] = 10;
    for (std::size_t k = 0; k < 10; ++k) {
        const auto speed = static_cast<uint16_t>(1900 + wobble * k);
        data[2 + 8 * k] = static_cast<uint8_t>(k << 1);
        data[3 + 8 * k] = 1;
        data[4 + 8 * k] = static_cast<uint8_t>(speed);
        data[5 + 8 * k] = static_cast<uint8_t>(speed >> 8);
    }
    const float temperature = 36.0F + static_cast<float>(wobble);
    data[99] = 1;
    std::memcpy(&data[100], &temperature, sizeof temperature);
    return data;
}

std::list<std::shared_ptr<SFrameWrapper>> report(uint16_t wobble)
{
    std::vector<uint8_t> chip0(359, 0);
    chip0[8] = 1;
    chip0[9] = 0x90;  // 1 250 000 ticks: 100 Hz genlock
    chip0[10] = 0x12;
    chip0[11] = 0x13;
    for (const std::size_t at : {202, 225, 233, 256, 260, 264}) {
        chip0[at] = static_cast<uint8_t>(0x6C + wobble);
        chip0[at + 1] = 0x07;
    }
    chip0[206] = 35;
    std::vector<uint8_t> chip1(664, 0);
    chip1[23] = 33;
    const std::vector<CBoardInfoPacketBuilder::SRecord> records = {
        chip(241, 0xF1, 0, chip0),
        chip(241, 0xF1, 1, chip1),
        chip(241, 0xF1, 2, std::vector<uint8_t>(566, 0)),
        chip(8192, 0xFB, 0, fanBoardData(wobble)),
        chip(8193, 0xFB, 0, fanBoardData(wobble)),
    };
    std::list<std::shared_ptr<SFrameWrapper>> group;
    for (const auto& bytes : CBoardInfoPacketBuilder::burst(records)) {
        auto packet = std::make_shared<SFrameWrapper>();
        packet->setData(bytes.data(), bytes.size());
        group.push_back(packet);
    }
    return group;
}

void BM_FanRecords(benchmark::State& state)
{
    benchRoot();
    IDataToHost::setUploadHandOffForTesting(&dropPushes);
    CDeviceSimulator root;
    // Speeds that move by more than the step every other second, and ones that do not.
    const auto still = report(0);
    const auto moving = report(static_cast<uint16_t>(state.range(0)));
    for (int second = 0; second < 6; ++second) {
        root.Frame0AUpdateData(still);
    }
    bool odd = false;
    for (auto _ : state) {
        root.Frame0AUpdateData(odd ? moving : still);
        odd = !odd;
    }
    state.counters["boards"] = static_cast<double>(root.getSubBoardSimulators<CSubBoardSimulator*>(1).size());
    state.counters["fanBoards"] = static_cast<double>(root.getSubBoardSimulators<CFanCtrlBoardSimulator*>(1).size());
    IDataToHost::setUploadHandOffForTesting(nullptr);
}

}  // namespace

BENCHMARK(BM_FanRecords)->Arg(0)->Arg(150)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
