// Parameter backups over TCP: a manual backup that a subscribed host sees being made and listed, a
// restore that brings a renamed device's name back while its network settings stay, and a backup
// schedule that survives a restart right after the command that set it.
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

Bytes le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes renameDevice(const std::string& name)
{
    Bytes payload(4 + name.size(), 0);
    payload[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), payload.begin() + 4);
    Bytes frame = pushframes::hostFrame(0x0015, 0x00, 3, payload);
    frame[10] = 0x01;  // UTF-8
    return frame;
}

// The answer `id` (its 8-byte head taken off) to a query on `host`, other traffic passed over.
Bytes answerOf(HostConnection& host, uint16_t id, std::size_t length)
{
    if (!host.send(queryFrame(id, 0x00, 9))) {
        return {};
    }
    for (int frames = 0; frames < 50; ++frames) {
        const Bytes frame = netportroad::receiveFrame(host);
        if (frame.size() < 8) {
            return {};
        }
        if (frame.size() == 8 + length && frame[8] == 0xAB && pushframes::u16(frame, 12) == id) {
            return Bytes(frame.begin() + 8, frame.end());
        }
    }
    return {};
}

std::string deviceName(HostConnection& host)
{
    const Bytes basic = answerOf(host, 0x0060, 300);
    if (basic.size() != 300) {
        return {};
    }
    const auto* text = reinterpret_cast<const char*>(&basic[106]);
    return std::string(text, strnlen(text, 32));
}

class BackUpRoad : public netportroad::DemoChassisRoad {};

}  // namespace

TEST_F(BackUpRoad, AManualBackupIsListedAndItsRestoreBringsTheNameBackKeepingTheNetwork)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);
    HostConnection subscriber(port);
    ASSERT_TRUE(pushframes::subscribe(subscriber, 2, 0x01)) << service.output();

    ASSERT_TRUE(host.send(renameDevice("Alpha")));
    ASSERT_TRUE(waitFor([&] { return deviceName(host) == "Alpha"; })) << service.output();
    const Bytes network = answerOf(host, 0x0061, 160);
    ASSERT_EQ(network.size(), 160u) << service.output();

    // 0x002007 with a counted name, answer wanted.
    const std::string name = "Road";
    Bytes payload = le32(static_cast<uint32_t>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x07, 0x0444, payload, 0x04)));
    const Bytes answer = netportroad::receiveFrame(host);
    ASSERT_GE(answer.size(), 24u) << service.output();
    EXPECT_EQ(pushframes::u16(answer, 20), 0);

    // The subscribed host sees the work status, then both lists naming the new backup.
    ASSERT_TRUE(pushframes::pushed(subscriber, 0x008A).has_value()) << service.output();
    const std::optional<Bytes> lists = pushframes::batchWith(subscriber, 0x0084);
    ASSERT_TRUE(lists.has_value()) << service.output();
    const Bytes old = pushframes::answerIn(*lists, 0x0084);
    const Bytes newer = pushframes::answerIn(*lists, 0x32B1);
    ASSERT_EQ(old.size(), 24u + 48u) << service.output();
    EXPECT_EQ(old[24], 1);
    EXPECT_EQ(std::string(old.begin() + 33, old.begin() + 37), name);
    ASSERT_EQ(newer.size(), 32u + 28u + name.size());
    EXPECT_EQ(std::string(newer.begin() + 49, newer.begin() + 53), name);
    bool archived = false;
    for (const auto& entry :
         fs::recursive_directory_iterator(service.rootPath("/data/local/videoProcessor/backUpData"))) {
        archived = archived || entry.path().filename() == "Road_idx0.zip";
    }
    EXPECT_TRUE(archived);

    ASSERT_TRUE(host.send(renameDevice("Beta")));
    ASSERT_TRUE(waitFor([&] { return deviceName(host) == "Beta"; })) << service.output();

    // 0x002004: the manual backup of index 0.
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x04, 0x0445, {1, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(service.waitForOutput("tarvik applyBackUpFile restrue", std::chrono::seconds(90))) << service.output();
    EXPECT_EQ(deviceName(host), "Alpha");
    EXPECT_EQ(answerOf(host, 0x0061, 160), network);
    // After the restore the hosts get the lists again and then the whole state of the device.
    ASSERT_TRUE(pushframes::batchWith(subscriber, 0x0084).has_value()) << service.output();
    const std::optional<Bytes> state = pushframes::batchWith(subscriber, 0x0060);
    ASSERT_TRUE(state.has_value()) << service.output();
    EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST_F(BackUpRoad, ABackupScheduleSurvivesARestartRightAfterItsCommand)
{
    ServiceProcess service;
    uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    {
        HostConnection host(port);
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x01, 5, {1, 0, 0, 0, 3, 4, 5, 6})));
        // Answered on the same connection only once the command before it was handled.
        ASSERT_EQ(answerOf(host, 0x0084, 24).size(), 24u) << service.output();
    }
    ASSERT_EQ(service.stop(), 0) << service.output();
    ASSERT_TRUE(service.start());
    port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    const Bytes schedule = answerOf(host, 0x0084, 24);
    ASSERT_EQ(schedule.size(), 24u) << service.output();
    EXPECT_EQ(Bytes(schedule.begin() + 16, schedule.begin() + 21), (Bytes{1, 3, 4, 5, 6}));
    EXPECT_EQ(service.stop(), 0);
}
