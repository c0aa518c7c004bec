// A preset of a screen of 96 layers loaded by the host (0x1002/0x00, the screen's fade off), through
// the whole program: the time from sending the command over loopback TCP to the arrival of the
// last frame of the new scene (the batch end of the parameter send that the fade start makes) at
// the chassis simulator on the loopback FPGA link. Two presets of 96 layers each are loaded in
// turn; between loads the benchmark waits, untimed, for the load window to close. The service
// runs as its own process against the demo chassis.
//
//   build/bench/preset_load_bench
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kLayers = 96;
constexpr uint32_t kItemLength = 132;
// The demo chassis's HDMI input card.
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
constexpr uint8_t kAnswerWanted = 0x04;

void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The 96 layers of screen 0, each showing a port of the input card, `width` pixels wide.
Bytes layerList(uint32_t width)
{
    Bytes bytes(24, 0);
    put(bytes, 8, kItemLength, 4);
    put(bytes, 20, kLayers, 4);
    for (uint32_t id = 0; id < kLayers; ++id) {
        Bytes item(kItemLength, 0);
        put(item, 0, id, 4);
        put(item, 44, kCardSlot, 2);
        item[46] = kCardType;
        item[49] = static_cast<uint8_t>(id % 2);
        put(item, 72, (id % 12) * 320, 4);
        put(item, 76, (id / 12) * 270, 4);
        put(item, 80, width, 4);
        put(item, 84, 270, 4);
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

// Notes, on the link peer's thread, the frames the chassis gets and when the batch end arrives.
class LastFrameWatch {
public:
    explicit LastFrameWatch(CFpgaLinkPeer& peer) : m_peer(peer)
    {
        m_peer.setRecorder([this](const CFpgaLinkPeer::Frame& frame) { seen(frame); });
    }
    ~LastFrameWatch() { m_peer.setRecorder(nullptr); }
    LastFrameWatch(const LastFrameWatch&) = delete;
    LastFrameWatch& operator=(const LastFrameWatch&) = delete;

    void arm()
    {
        std::lock_guard lock(m_mutex);
        m_frames = 0;
        m_arrived.reset();
    }
    // The arrival of the batch end since arm(); none on time-out.
    std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait_for(lock, timeout, [this] { return m_arrived.has_value(); });
        return m_arrived;
    }
    // The frames the chassis got since arm(), board-information requests apart.
    std::size_t frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    void seen(const CFpgaLinkPeer::Frame& frame)
    {
        const Clock::time_point now = Clock::now();
        if (CChassisSimulator::isBoardInfoRequest(frame.bytes) || frame.bytes.size() < CFpgaLinkPeer::kHeaderSize) {
            return;
        }
        const bool last = std::equal(frame.bytes.begin() + CFpgaLinkPeer::kHeaderSize, frame.bytes.end(),
                                     m_batchEnd.begin(), m_batchEnd.end());
        std::lock_guard lock(m_mutex);
        ++m_frames;
        if (last && !m_arrived) {
            m_arrived = now;
            m_condition.notify_all();
        }
    }

    CFpgaLinkPeer& m_peer;
    // The batch end that closes a parameter send to a screen without output cards.
    const Bytes m_batchEnd = chassisframes::noScreenBatch(0x49);
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::size_t m_frames = 0;
    std::optional<Clock::time_point> m_arrived;
};

// The service with screen 0 holding two presets of 96 layers, the chassis simulator it drives,
// and a host.
struct Rig {
    Rig()
    {
        std::string loadError;
        std::optional<CChassis> chassis = CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &loadError);
        if (!chassis) {
            error = "demo chassis: " + loadError;
            return;
        }
        sim = std::make_unique<CChassisSimulator>(*chassis);
        if (!sim->valid()) {
            error = "chassis simulator could not bind";
            return;
        }
        watch = std::make_unique<LastFrameWatch>(sim->peer());
        ::setenv("VORA_FPGA_LINK", ("udp:127.0.0.1:" + std::to_string(sim->port())).c_str(), 1);
        if (!service.start()) {
            error = "service did not start";
            return;
        }
        const uint16_t port = service.waitListening();
        if (port == 0 || !service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) {
            error = "service not ready: " + service.describeState();
            return;
        }
        host = std::make_unique<HostConnection>(port);

        Bytes create(32, 0);
        put(create, 6, 6000, 2);
        put(create, 8, 3840, 4);
        put(create, 12, 2160, 4);
        if (!host->send(pushframes::hostFrame(0x100c, 0x08, 1, create, kAnswerWanted)) ||
            host->receive(36).size() != 36) {
            error = "screen 0 not created";
            return;
        }
        // Presets 0 and 1: the 96 layers at two widths.
        for (uint32_t preset = 0; preset < 2; ++preset) {
            watch->arm();
            const uint8_t sub = preset == 0 ? 0x01 : 0x05;
            if (!host->send(pushframes::hostFrame(0x1027, sub, 2, layerList(300 + 10 * preset))) || !watch->wait(10s)) {
                error = "the 96 layers were not set";
                return;
            }
            if (!host->send(pushframes::hostFrame(0x1007, 0x01, 3, Bytes(69, 0)))) {
                error = "preset not saved";
                return;
            }
        }
        if (!waitForCount("COutputGroupPreset::savePresetScene id", 2)) {
            error = "the presets were not saved";
            return;
        }
        ready = true;
    }

    // Waits (bounded) until the service has logged `mark` `count` times.
    bool waitForCount(const std::string& mark, std::size_t count) const
    {
        for (int i = 0; i < 200; ++i) {
            if (occurrences(mark) >= count) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::size_t occurrences(const std::string& mark) const
    {
        const std::string output = service.output();
        std::size_t found = 0;
        for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
            ++found;
        }
        return found;
    }

    std::string error;
    bool ready = false;
    ServiceProcess service;
    std::unique_ptr<CChassisSimulator> sim;
    std::unique_ptr<LastFrameWatch> watch;
    std::unique_ptr<HostConnection> host;
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

void BM_PresetLoad(benchmark::State& state)
{
    Rig& r = rig();
    if (!r.ready) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    std::size_t turn = 0;
    std::size_t frames = 0;
    std::size_t ended = r.occurrences("load preset end");
    for (auto _ : state) {
        const uint8_t preset = static_cast<uint8_t>(turn++ % 2);
        r.watch->arm();
        const Clock::time_point sent = Clock::now();
        if (!r.host->send(pushframes::hostFrame(0x1002, 0x00, 4, Bytes{0, preset, 0}))) {
            state.SkipWithError("send failed");
            break;
        }
        const std::optional<Clock::time_point> last = r.watch->wait(10s);
        if (!last) {
            state.SkipWithError("no batch end within 10 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*last - sent).count());
        frames = r.watch->frames();
        // The next load would be dropped inside this one's window: wait for the load to end.
        state.PauseTiming();
        if (!r.waitForCount("load preset end", ++ended)) {
            state.SkipWithError("the load did not end");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["layers"] = kLayers;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_PresetLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
