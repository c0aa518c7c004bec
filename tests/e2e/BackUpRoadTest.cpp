// Parameter backups over TCP: a manual backup, asked for right after a rename, that a subscribed host
// sees being made and listed and that holds the new name, a restore that brings a renamed device's
// name back while its network settings stay, and a backup
// schedule that survives a restart right after the command that set it.
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Whether a basic-data file under the service's parameter folder holds `name`.
bool nameSaved(ServiceProcess& service, const std::string& name)
{
    std::error_code ec;
    for (const auto& entry :
         fs::recursive_directory_iterator(service.rootPath("/data/local/videoProcessor/saveParam"), ec)) {
        if (entry.path().filename().string().find("basicParam") == std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (text.find("\"" + name + "\"") != std::string::npos) {
            return true;
        }
    }
    return false;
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

    // A first name, written to the file: the save thread has nothing left to do. The next rename's
    // save then waits for its quiet second while the backup is asked for at once, and the backup
    // must hold the new name all the same.
    ASSERT_TRUE(host.send(renameDevice("Zero")));
    ASSERT_TRUE(waitFor([&] { return nameSaved(service, "Zero"); })) << service.output();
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
    // A connection of its own: one silent through a slow restore is closed by the idle rule.
    HostConnection after(port);
    EXPECT_EQ(deviceName(after), "Alpha");
    EXPECT_EQ(answerOf(after, 0x0061, 160), network);
    // After the restore the hosts get the lists again and then the whole state of the device (its
    // network answer among it), in one batch or more, whatever else is pushed meanwhile.
    Bytes pushedSince;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pushframes::answerIn(pushedSince, 0x0061).empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& packet : pushframes::readBatch(subscriber)) {
            pushedSince.insert(pushedSince.end(), packet.data.begin(), packet.data.end());
        }
    }
    EXPECT_FALSE(pushframes::answerIn(pushedSince, 0x0084).empty()) << service.output();
    const Bytes pushedNetwork = pushframes::answerIn(pushedSince, 0x0061);
    ASSERT_EQ(pushedNetwork.size(), 160u) << service.output();
    EXPECT_EQ(Bytes(pushedNetwork.begin() + 32, pushedNetwork.begin() + 47),
              Bytes(network.begin() + 32, network.begin() + 47));
    EXPECT_EQ(service.stop(), 0) << service.output();
}

TEST_F(BackUpRoad, ABackupScheduleSurvivesARestartRightAfterItsCommand)
{
    ServiceProcess service;
    uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    // With the switch on the next backup time is computed and saved as well; with it off only the
    // command's own save keeps the schedule.
    const Bytes schedules[] = {{1, 0, 0, 0, 3, 4, 5, 6}, {0, 0, 0, 0, 2, 7, 8, 9}};
    for (const Bytes& payload : schedules) {
        SCOPED_TRACE(payload[0] != 0 ? "switch on" : "switch off");
        {
            HostConnection host(port);
            ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x01, 5, payload)));
            // Answered on the same connection only once the command before it was handled.
            ASSERT_EQ(answerOf(host, 0x0084, 24).size(), 24u) << service.output();
        }
        ASSERT_EQ(service.stop(), 0) << service.output();
        // Ready again before the next command: saves wait for the parameters to be loaded.
        port = startReady(service);
        ASSERT_FALSE(HasFailure());
        HostConnection host(port);
        const Bytes schedule = answerOf(host, 0x0084, 24);
        ASSERT_EQ(schedule.size(), 24u) << service.output();
        // Switch, frequency, hour, minute, second.
        EXPECT_EQ(Bytes(schedule.begin() + 16, schedule.begin() + 21),
                  (Bytes{payload[0], payload[4], payload[5], payload[6], payload[7]}))
            << service.output();
    }
    EXPECT_EQ(service.stop(), 0);
}

namespace {

// The standard answer 0x00EF to the request of sequence number `sn`: its status, or -1 when none
// came. Pushes and other answers on the connection are passed over.
int statusAnswerTo(HostConnection& host, uint16_t sn, std::chrono::milliseconds wait = std::chrono::seconds(5))
{
    for (int frames = 0; frames < 50; ++frames) {
        Bytes frame = host.receive(8, wait);
        if (frame.size() != 8) {
            return -1;
        }
        const std::size_t length = pushframes::u16(frame, 3);
        const Bytes rest = length > 8 ? host.receive(length - 8) : Bytes{};
        frame.insert(frame.end(), rest.begin(), rest.end());
        if (frame.size() >= 22 && pushframes::u16(frame, 0) == 0x00EF && pushframes::u16(frame, 8) == sn) {
            return pushframes::u16(frame, 20);
        }
    }
    return -1;
}

// Sends the request (a fresh sequence number each time, answer wanted) until the backup manager
// takes it: any answer but 13 (busy), or none. The last answer's status, -1 for none.
int sendWhenIdle(HostConnection& host, uint16_t& sn, uint8_t sub, const Bytes& payload,
                 std::chrono::milliseconds wait = std::chrono::seconds(5))
{
    int status = 13;
    waitFor(
        [&] {
            if (!host.send(pushframes::hostFrame(0x0020, sub, ++sn, payload, 0x04))) {
                return false;
            }
            status = statusAnswerTo(host, sn, wait);
            return status != 13;
        },
        std::chrono::seconds(120));
    return status;
}

Bytes backUpRef(uint32_t index)
{
    Bytes ref{1, 0, 0, 0};  // manual
    const Bytes i = le32(index);
    ref.insert(ref.end(), i.begin(), i.end());
    return ref;
}

Bytes counted(const std::string& name)
{
    Bytes bytes = le32(static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// The manual entries of a 0x32B1 answer (header taken off): index to name.
std::map<uint32_t, std::string> manualBackUps(HostConnection& host)
{
    std::map<uint32_t, std::string> entries;
    if (!host.send(queryFrame(0x32B1, 0x00, 9))) {
        return entries;
    }
    Bytes list;
    for (int frames = 0; frames < 50 && list.empty(); ++frames) {
        const Bytes frame = netportroad::receiveFrame(host);
        if (frame.size() < 8) {
            return entries;
        }
        if (frame.size() >= 8 + 32 && frame[8] == 0xAB && pushframes::u16(frame, 12) == 0x32B1) {
            list.assign(frame.begin() + 8, frame.end());
        }
    }
    // Entries from byte 32: length (u32, 24 + L), kind, index (u32 at 5), L (u32 at 13), the name at 17.
    for (std::size_t at = 32; at + 28 <= list.size();) {
        const uint32_t length = pushframes::u16(list, at) | (uint32_t(pushframes::u16(list, at + 2)) << 16);
        const uint32_t index = pushframes::u16(list, at + 5) | (uint32_t(pushframes::u16(list, at + 7)) << 16);
        const uint32_t nameLength = pushframes::u16(list, at + 13) | (uint32_t(pushframes::u16(list, at + 15)) << 16);
        if (at + 17 + nameLength > list.size()) {
            break;
        }
        if (list[at + 4] == 1) {
            entries[index] = std::string(list.begin() + static_cast<std::ptrdiff_t>(at + 17),
                                         list.begin() + static_cast<std::ptrdiff_t>(at + 17 + nameLength));
        }
        at += 4 + length;
    }
    return entries;
}

std::vector<std::string> manualArchives(const ServiceProcess& service)
{
    std::vector<std::string> names;
    const fs::path dir = service.rootPath("/data/local/videoProcessor/backUpData");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file() && it->path().parent_path().filename() == "manualBackup") {
            names.push_back(it->path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The list, the delete, the apply and the rename take a backup's index from one place: the
// "_idx<N>.zip" that ends its file name, whatever the name before it holds. A name that is no file
// name is refused with status 10, and an operation refused while another is pending or running
// is answered with status 13.
TEST_F(BackUpRoad, EveryOperationFindsABackupByTheIndexItIsListedUnder)
{
    ServiceProcess service;
    const uint16_t port = startReady(service);
    ASSERT_FALSE(HasFailure());
    HostConnection host(port);

    struct Made {
        std::string name;
        int status;
    };
    const Made made[] = {
        {"first", 0}, {"x_idx0.zip", 0}, {"", 10}, {"a/b", 10}, {"../up", 10},
    };
    uint16_t sn = 0x0500;
    std::map<uint32_t, std::string> expected;
    for (const Made& m : made) {
        SCOPED_TRACE("make \"" + m.name + "\"");
        EXPECT_EQ(sendWhenIdle(host, sn, 0x07, counted(m.name)), m.status) << service.output();
        if (m.status == 0) {
            expected[static_cast<uint32_t>(expected.size())] = m.name;
            ASSERT_TRUE(waitFor([&] { return manualBackUps(host) == expected; })) << service.output();
        }
    }
    EXPECT_EQ(manualArchives(service), (std::vector<std::string>{"first_idx0.zip", "x_idx0.zip_idx1.zip"}));

    // Renames: to a path refused with status 10 and nothing renamed; to a name that looks like an
    // archive's, the index stays the one the list showed.
    for (const std::string& bad : {std::string("a/b"), std::string("")}) {
        Bytes rename = backUpRef(1);
        const Bytes name = counted(bad);
        rename.insert(rename.end(), name.begin(), name.end());
        ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x06, ++sn, rename, 0x04)));
        EXPECT_EQ(statusAnswerTo(host, sn), 10) << bad;
    }
    Bytes rename = backUpRef(1);
    const Bytes newName = counted("y_idx0.zip");
    rename.insert(rename.end(), newName.begin(), newName.end());
    EXPECT_EQ(sendWhenIdle(host, sn, 0x06, rename), -1) << "a queued rename is answered by its pushes";
    expected[1] = "y_idx0.zip";
    ASSERT_TRUE(waitFor([&] { return manualBackUps(host) == expected; })) << service.output();
    EXPECT_EQ(manualArchives(service), (std::vector<std::string>{"first_idx0.zip", "y_idx0.zip_idx1.zip"}));

    // Apply index 1: its archive is the one loaded. A delete sent while it is pending or running is
    // refused at once with status 13.
    // The restore pauses 3 s after its factory reset: within a second of the apply it still runs.
    EXPECT_EQ(sendWhenIdle(host, sn, 0x04, backUpRef(1), std::chrono::seconds(1)), -1);
    ASSERT_TRUE(host.send(pushframes::hostFrame(0x0020, 0x05, ++sn, backUpRef(0), 0x04)));
    EXPECT_EQ(statusAnswerTo(host, sn), 13) << service.output();
    ASSERT_TRUE(service.waitForOutput("y_idx0.zip_idx1.zip y_idx0.zip_idx1.zip", std::chrono::seconds(30)))
        << service.output();
    ASSERT_TRUE(service.waitForOutput("tarvik applyBackUpFile restrue", std::chrono::seconds(90))) << service.output();

    // Delete index 1: the backup listed under 1 goes, the one under 0 stays. A connection of its
    // own: one silent through a slow restore is closed by the idle rule.
    HostConnection after(port);
    EXPECT_EQ(sendWhenIdle(after, sn, 0x05, backUpRef(1)), -1) << service.output();
    expected.erase(1);
    ASSERT_TRUE(waitFor([&] { return manualBackUps(after) == expected; })) << service.output();
    EXPECT_EQ(manualArchives(service), (std::vector<std::string>{"first_idx0.zip"}));
    EXPECT_EQ(service.stop(), 0) << service.output();
}
