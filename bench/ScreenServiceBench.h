// What the whole-program screen benchmarks share: the 96-layer list of screen 0 over the demo
// chassis's HDMI input card, a watch on the frames the chassis gets that notes when the batch end
// of a screen without output cards arrives, and a rig that runs the service against the chassis
// simulator with screen 0 created.
#pragma once

#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/PushFrames.h"
#include "support/ServiceProcess.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace screenbench {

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

// The service, the chassis simulator it drives with a watch on its frames, and a host connection.
struct ScreenRig {
    // Starts them and creates screen 0 (3840 x 2160); false with `error` set when a step fails.
    bool startWithScreen()
    {
        std::string loadError;
        std::optional<CChassis> chassis = CChassis::loadFile(VORA_SOURCE_DIR "/sim/chassis/device35.json", &loadError);
        if (!chassis) {
            error = "demo chassis: " + loadError;
            return false;
        }
        sim = std::make_unique<CChassisSimulator>(*chassis);
        if (!sim->valid()) {
            error = "chassis simulator could not bind";
            return false;
        }
        watch = std::make_unique<LastFrameWatch>(sim->peer());
        ::setenv("VORA_FPGA_LINK", ("udp:127.0.0.1:" + std::to_string(sim->port())).c_str(), 1);
        if (!service.start()) {
            error = "service did not start";
            return false;
        }
        const uint16_t port = service.waitListening();
        if (port == 0 || !service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) {
            error = "service not ready: " + service.describeState();
            return false;
        }
        host = std::make_unique<HostConnection>(port);

        Bytes create(32, 0);
        put(create, 6, 6000, 2);
        put(create, 8, 3840, 4);
        put(create, 12, 2160, 4);
        if (!host->send(pushframes::hostFrame(0x100c, 0x08, 1, create, kAnswerWanted)) ||
            host->receive(36).size() != 36) {
            error = "screen 0 not created";
            return false;
        }
        return true;
    }

    std::string error;
    bool ready = false;
    ServiceProcess service;
    std::unique_ptr<CChassisSimulator> sim;
    std::unique_ptr<LastFrameWatch> watch;
    std::unique_ptr<HostConnection> host;
};

}  // namespace screenbench
