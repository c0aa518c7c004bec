#pragma once

// A screen on the demo chassis' RJ45 x20 card, as the whole-program tests set it up over the host
// link: the commands that create it and map it onto the card's port 0, the query of one of its
// answers, and whether the card got frames.

#include "sim/CChassisSimulator.h"
#include "support/ChassisFrames.h"
#include "support/DemoChassis.h"
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace netportroad {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kNetportSlot = 4106;  // the demo chassis' RJ45 x20 card
inline constexpr uint8_t kRJ45x20 = 0x84;
inline constexpr uint8_t kAnswerWanted = 0x04;

// 0x100c/0x08: a net-port screen of 1920 x 540.
inline Bytes createScreen()
{
    Bytes p(32, 0);
    p[0] = 1;
    lebytes::put(p, 6, 6000, 2);
    lebytes::put(p, 8, 1920, 4);
    lebytes::put(p, 12, 540, 4);
    p[18] = 2;
    p[19] = 1;
    Bytes frame = pushframes::hostFrame(0x100c, 0x08, 0x0301, p, kAnswerWanted);
    frame[10] = 1;
    return frame;
}

// 0x10a8/0x06: port 0 of the card shows (0, 0, 960, 540) of screen `id`.
inline Bytes addArea(uint8_t id)
{
    Bytes p(24 + 32, 0);
    p[0] = id;
    lebytes::put(p, 8, 1, 4);
    lebytes::put(p, 12, 32, 4);
    lebytes::put(p, 24 + 4, kNetportSlot, 2);
    p[24 + 6] = kRJ45x20;
    lebytes::put(p, 24 + 24, 960, 4);
    lebytes::put(p, 24 + 28, 540, 4);
    return pushframes::hostFrame(0x10a8, 0x06, 0x0302, p);
}

// One whole answer frame; empty when none arrives within the connection's bound.
inline Bytes receiveFrame(HostConnection& host)
{
    Bytes frame = host.receive(8);
    if (frame.size() != 8) {
        return {};
    }
    const std::size_t length = lebytes::le(frame, 3, 2);
    const Bytes rest = length > 8 ? host.receive(length - 8) : Bytes{};
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

// The answer `answerId` about screen `id`, header taken off.
// Creates the screen, maps it onto the card and returns its id; a test failure (and 0) when the
// service did not answer the creation.
inline uint8_t createScreenWithArea(HostConnection& host, const ServiceProcess& service)
{
    if (!host.send(createScreen())) {
        ADD_FAILURE() << "the screen request was not sent";
        return 0;
    }
    const Bytes created = receiveFrame(host);
    if (created.size() != 36u) {
        ADD_FAILURE() << "no answer to the screen request: " << service.output();
        return 0;
    }
    const auto id = static_cast<uint8_t>(lebytes::le(created, 16, 4));
    EXPECT_TRUE(host.send(addArea(id)));
    return id;
}

inline Bytes ask(HostConnection& host, uint16_t answerId, uint8_t id)
{
    Bytes p(24, 0);
    lebytes::put(p, 6, answerId, 2);
    p[18] = 1;
    p[19] = id;
    if (!host.send(pushframes::hostFrame(0x0001, 0x00, 0x0303, p))) {
        return {};
    }
    const Bytes frame = receiveFrame(host);
    return frame.size() > 8 ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

// The answer 0x0035 to a query of every area of screen `id`, header taken off: [20-23] the number
// of 36-byte area records from byte 32.
inline Bytes askAreas(HostConnection& host, uint8_t id)
{
    Bytes p(34 + 12, 0);
    lebytes::put(p, 6, 0x0035, 2);
    lebytes::put(p, 18, 1, 4);
    lebytes::put(p, 22, 12, 4);
    p[34] = id;
    lebytes::put(p, 42, 0xFFFF, 4);
    if (!host.send(pushframes::hostFrame(0x0001, 0x00, 0x0303, p))) {
        return {};
    }
    const Bytes frame = receiveFrame(host);
    return frame.size() > 8 ? Bytes(frame.begin() + 8, frame.end()) : Bytes{};
}

// Whether the card got a frame other than board information from the `from`-th frame on.
inline bool cardGotFrames(CChassisSimulator& sim, std::size_t from)
{
    for (const Bytes& f : chassisframes::framesBesidesBoardInfo(sim, from)) {
        if (f.size() > 17 && lebytes::le(f, 1, 2) == kNetportSlot) {
            return true;
        }
    }
    return false;
}

// The demo chassis on a port of its own, the service's FPGA link pointed at it, and a service
// started until its parameters are ready.
class DemoChassisRoad : public ::testing::Test {
protected:
    DemoChassisRoad() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())) {}

    // Starts `service` and waits until it listens and its parameters are ready; its port.
    uint16_t startReady(ServiceProcess& service)
    {
        EXPECT_TRUE(m_sim.valid());
        const uint16_t port = service.startUntilReady(std::chrono::seconds(90));
        EXPECT_NE(port, 0) << service.output();
        return port;
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link;
};

}  // namespace netportroad
