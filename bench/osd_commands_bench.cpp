// The handler time of the live size command 0x1030/0x34 on the host-frame thread, in process with
// logging off: a subtitle of 2048 bytes (the longest text a host may send) on a display 64 pixels
// high is read, decoded, laid out and measured with a renderer of its own, and the size answer is
// built. ASCII text (2048 characters) or characters of three bytes (682).
//
//   build/bench/osd_commands_bench
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"
#include "support/TempRoot.h"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& bytes, std::size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void putString(Bytes& bytes, const std::string& text)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + 4, 0);
    put(bytes, at, static_cast<uint32_t>(text.size()), 4);
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// The request with its header: UTF-8 strings, an answer wanted.
std::shared_ptr<SFrameWrapper> liveSizeRequest(bool wide)
{
    std::string text;
    while (text.size() + (wide ? 3 : 1) <= 2048) {
        text += wide ? "\xE5\xAD\x97" : std::string(1, static_cast<char>('A' + text.size() % 26));
    }
    Bytes payload(8, 0);
    payload[0] = 1;
    putString(payload, "news");
    putString(payload, "none.ttf");
    putString(payload, text);
    Bytes tail(72, 0);
    put(tail, 6, 100, 2);    // font size
    put(tail, 60, 1920, 2);  // display width
    put(tail, 62, 64, 2);    // display height
    payload.insert(payload.end(), tail.begin(), tail.end());

    Bytes bytes(16, 0);
    bytes[0] = 0x30;
    bytes[1] = 0x10;
    bytes[2] = 0x34;
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    bytes[9] = 0x04;
    bytes[10] = 0x01;
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes[3] = static_cast<uint8_t>(bytes.size());
    bytes[4] = static_cast<uint8_t>(bytes.size() >> 8);
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->setData(bytes.data(), bytes.size());
    return frame;
}

void BM_LiveSizeCommand(benchmark::State& state)
{
    static TempRoot root{true};
    spdlog::set_level(spdlog::level::off);
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame103034");
    const std::shared_ptr<SFrameWrapper> request = liveSizeRequest(state.range(0) != 0);
    std::size_t answers = 0;
    for (auto _ : state) {
        handler->setFrameWrapper(request);
        const CBaseFrame::FrameList frames = handler->process();
        answers += frames.size();
        benchmark::DoNotOptimize(frames);
    }
    state.counters["answers_per_call"] =
        benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LiveSizeCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
