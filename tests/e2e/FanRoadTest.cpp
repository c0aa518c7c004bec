// The fans of the chassis whose back board drives them: the back board's chip 3 reports twelve
// fans; the fan settings command 200100 for slot 241 reaches the back board as a fan control
// frame, is pushed to the hosts as answers 0x00F5 and 0x00F6 and survives a restart.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/ProductRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pushframes::u16;

// Pins 83..86 = 1, 0, 0, 1: hardware id 9, the product whose back board drives the fans.
constexpr uint8_t kStrapping = 0x9;
constexpr uint8_t kMode = 2;  // fixed at speed level 6

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// A fan control frame to the back board's chip 3 whose twelve fans all run at `level`.
bool isControlFrameAtLevel(const Bytes& frame, uint8_t level)
{
    constexpr std::size_t f = CFpgaLinkPeer::kHeaderSize;
    if (frame.size() < f + 20 + 48 || frame[f + 16] != 0x20 || frame[f + 17] != 0 || frame[f + 6] != 0xF1 ||
        frame[f + 7] != 3 || frame[f + 19] != 12) {
        return false;
    }
    for (std::size_t k = 0; k < 12; ++k) {
        if (frame[f + 21 + 4 * k] != level) {
            return false;
        }
    }
    return true;
}

// The 32-byte fan records of answer 0x00F5: (work mode, speed) of each.
std::vector<std::pair<int, int>> fanModes(const Bytes& answer)
{
    std::vector<std::pair<int, int>> fans;
    for (std::size_t at = 32; at + 32 <= answer.size(); at += 32) {
        fans.push_back({answer[at + 23], u16(answer, at + 21)});
    }
    return fans;
}

// Answer 0x00F5 for the back board, asked on the connection.
Bytes queryBackBoardFans(HostConnection& host)
{
    const Bytes frame = cardQueryFrame(0x00F5, 21, 241, 0xF1);
    if (!host.send(frame)) {
        return {};
    }
    const Bytes head = host.receive(8);
    if (head.size() != 8) {
        return {};
    }
    return host.receive(std::size_t(u16(head, 3)) - 8);
}

std::optional<fs::path> backBoardFile(const fs::path& root)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
        if (error) {
            break;
        }
        if (it->is_regular_file() && it->path().filename().string().rfind("s241b241param", 0) == 0) {
            return it->path();
        }
    }
    return std::nullopt;
}

bool savedMode(const fs::path& root)
{
    const auto file = backBoardFile(root);
    if (!file) {
        return false;
    }
    std::ifstream in(*file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("\"fanWebSetMode\":2") != std::string::npos;
}

class FanRoad : public ProductRoad {
protected:
    FanRoad() : ProductRoad(41, kStrapping) {}
    bool controlFrameSince(std::size_t from, uint8_t level)
    {
        const auto frames = m_sim.peer().frames();
        for (std::size_t i = from; i < frames.size(); ++i) {
            if (isControlFrameAtLevel(frames[i].bytes, level)) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST_F(FanRoad, FanSettingsForTheBackBoardReachItAndTheHostsAndSurviveARestart)
{
    uint16_t port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    {
        HostConnection host(port);
        // The back board's fans are there once its chip 3 has reported them.
        ASSERT_TRUE(waitFor([&] { return fanModes(queryBackBoardFans(host)).size() == 12; }, 30s))
            << m_service.output();
        ASSERT_TRUE(pushframes::subscribe(host, 5, 0x03));

        const std::size_t before = m_sim.peer().frames().size();
        ASSERT_TRUE(
            host.send(pushframes::hostFrame(0x2001, 0x00, 7, {241, 0, 0xF1, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, kMode})));
        // Other pushes (the fans' own changes, which carry no temperatures and may already show the
        // new mode) may come first: the command's push carries the mode and the temperatures.
        std::optional<Bytes> batch;
        Bytes fans;
        for (int tries = 0; tries < 10 && fans.empty(); ++tries) {
            batch = pushframes::batchWith(host, 0x00F5);
            ASSERT_TRUE(batch.has_value()) << m_service.output();
            const Bytes answer = pushframes::answerIn(*batch, 0x00F5);
            const auto modes = fanModes(answer);
            if (!modes.empty() && modes.front().first == kMode && !pushframes::answerIn(*batch, 0x00F6).empty()) {
                fans = answer;
            }
        }
        ASSERT_EQ(fanModes(fans).size(), 12u) << m_service.output();
        for (const auto& [mode, speed] : fanModes(fans)) {
            EXPECT_EQ(mode, kMode);
        }
        EXPECT_EQ(fans[14], 1);  // the change reason: acknowledged
        // The temperatures follow, in the same batch or, on a busy machine, in one of the next.
        Bytes temperatures = pushframes::answerIn(*batch, 0x00F6);
        if (temperatures.empty()) {
            temperatures = pushframes::pushed(host, 0x00F6).value_or(Bytes{});
        }
        ASSERT_GE(temperatures.size(), 32u);
        EXPECT_EQ(u16(temperatures, 4), 0x00F6);
        EXPECT_TRUE(waitFor([&] { return controlFrameSince(before, 6); }, 10s)) << m_service.output();
        // The simulated board runs its fans at the new level, and reports it.
        EXPECT_TRUE(waitFor(
            [&] {
                const auto modes = fanModes(queryBackBoardFans(host));
                return !modes.empty() && modes.front().second == 3200;
            },
            20s))
            << m_service.output();
    }
    EXPECT_TRUE(waitFor([&] { return savedMode(m_service.rootPath("/data")); }, 30s)) << m_service.output();
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();

    const std::size_t beforeRestart = m_sim.peer().frames().size();
    port = startService();
    ASSERT_NE(port, 0) << m_service.output();
    EXPECT_TRUE(waitFor([&] { return controlFrameSince(beforeRestart, 6); }, 30s)) << m_service.output();
    HostConnection host(port);
    ASSERT_TRUE(waitFor([&] { return fanModes(queryBackBoardFans(host)).size() == 12; }, 30s)) << m_service.output();
    for (const auto& [mode, speed] : fanModes(queryBackBoardFans(host))) {
        EXPECT_EQ(mode, kMode);
    }
    ASSERT_EQ(m_service.stop(), 0) << m_service.output();
}
