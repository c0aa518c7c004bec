// A host sets a screen's network-port groups over TCP and reads them back from the pushes and from
// answer 0x08b9; the frequency multiplication of the screen's file is answered as 0x0056. Both
// are still there after a restart of the service.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/HostAnswers.h"
#include "support/LittleEndianBytes.h"
#include "support/PushFrames.h"
#include "support/QueryFrame.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using filetext::writeFile;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";

using lebytes::le;
using lebytes::put;

// Answer `answerId` for the screens `ids`: the answer data without the frame header.
Bytes ask(uint16_t port, uint16_t answerId, const Bytes& ids)
{
    HostConnection host(port);
    Bytes query = queryFrame(answerId, 0x00, 21);
    query.resize(std::max<std::size_t>(query.size(), 16 + 19 + ids.size()), 0);
    query[16 + 18] = static_cast<uint8_t>(ids.size());
    std::copy(ids.begin(), ids.end(), query.begin() + 16 + 19);
    put(query, 3, static_cast<uint32_t>(query.size()), 2);
    return answerOf(host, query);
}

// The data of the next pushed answer `answerId` on `host`; empty when none comes within a few batches.
Bytes nextPush(HostConnection& host, uint16_t answerId)
{
    for (int batch = 0; batch < 20; ++batch) {
        Bytes data;
        const std::vector<pushframes::Packet> packets = pushframes::readBatch(host);
        if (packets.empty()) {
            return {};
        }
        for (const pushframes::Packet& p : packets) {
            data.insert(data.end(), p.data.begin(), p.data.end());
        }
        if (data.size() >= 8 && le(data, 0, 4) == 0xABABABAB && le(data, 4, 2) == answerId) {
            return data;
        }
    }
    return {};
}

std::string readText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The 16-byte head of commands 104b01 to 104b03.
Bytes recordsHead(uint8_t screen, uint16_t count)
{
    Bytes bytes(16, 0);
    bytes[0] = screen;
    put(bytes, 14, count, 2);
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NetworkPortGroupsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.valid());
        const fs::path groups = service.rootPath(kGroups);
        writeFile(groups / "outputGroupIds.json", R"({"ids":[3]})");
        writeFile(groups / "og3" / "ogParam.json",
                  R"({"outputGroupInfo":{"OGName":{"OGName_name":"wall"},)"
                  R"("OGScreenType":{"OGScreenType_layoutMode":0,"OGScreenType_screenType":1}}})");
        writeFile(groups / "og3" / "ogFreqMult.json",
                  R"({"og_frame_muti":{"og_frame_muti_enable":1,"og_frame_muti_mode":2,"og_frame_mutiple":2,)"
                  R"("og_frame_muti_content":[5,6],"og_frame_muti_rgb":[{},{"og_frame_muti_r":300}],)"
                  R"("og_frame_muti_coordinate":[{"og_frame_muti_x":10,"og_frame_muti_y":20}]}})");
        start();
    }
    void TearDown() override { EXPECT_EQ(service.stop(), 0) << service.output(); }

    void start()
    {
        ASSERT_TRUE(service.start());
        port = service.waitListening();
        ASSERT_NE(port, 0) << service.output();
        // Settings are written only once the device's parameters are ready, which takes the chassis.
        ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    }

    // Screen 3's groups as the hosts read them: enable, then per group its index in the answer,
    // name and brightness.
    void expectGroups(const Bytes& answer, uint8_t enable, uint16_t groupCount, const std::string& lastName,
                      uint16_t lastBrightness)
    {
        ASSERT_GE(answer.size(), 32u);
        EXPECT_EQ(le(answer, 4, 2), 0x08B9u);
        EXPECT_EQ(le(answer, 6, 2), answer.size());
        EXPECT_EQ(answer[8], 3);
        EXPECT_EQ(le(answer, 8 + 5, 2), groupCount);
        EXPECT_EQ(answer[8 + 7], enable);
        // Walk to the last group.
        std::size_t at = 32;
        for (uint16_t g = 0; g + 1 < groupCount; ++g) {
            at += 4 + le(answer, at, 4);
        }
        const std::size_t n = le(answer, at + 4, 4);
        EXPECT_EQ(std::string(answer.begin() + at + 8, answer.begin() + at + 8 + n), lastName);
        EXPECT_EQ(le(answer, at + 8 + n + 4, 2), lastBrightness);
        // The net ports of the list name no card of this chassis: none answered.
        EXPECT_EQ(le(answer, at + 8 + n + 6, 2), 0u);
    }

    CChassisSimulator sim{demoChassis()};
    ScopedEnv link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(sim.port())};
    ServiceProcess service;
    uint16_t port = 0;
};

TEST_F(NetworkPortGroupsE2E, GroupsSetByAHostArePushedAnsweredSavedAndKept)
{
    {
        HostConnection host(port);
        ASSERT_TRUE(pushframes::subscribe(host, 1, 0x03));

        const Bytes fresh = ask(port, 0x08B9, {3, 8});
        ASSERT_EQ(fresh.size(), 192u) << service.output();
        expectGroups(fresh, 0, 8, "", 5000);

        ASSERT_TRUE(host.send(pushframes::hostFrame(0x104B, 0x00, 31, {3, 1}, 0x04)));
        expectGroups(nextPush(host, 0x08B9), 1, 8, "", 5000);

        const Bytes netPort{0x04, 0x10, 0x84, 0, 1, 2, 0, 0};
        ASSERT_TRUE(host.send(
            pushframes::hostFrame(0x104B, 0x01, 32, recordsHead(3, 1) + Bytes{9, 0, 1, 0, 0, 0, 0, 0} + netPort)));
        expectGroups(nextPush(host, 0x08B9), 1, 9, "", 0);

        ASSERT_TRUE(host.send(pushframes::hostFrame(0x104B, 0x02, 33, recordsHead(3, 1) + Bytes{9, 0, 0x10, 0x27})));
        expectGroups(nextPush(host, 0x08B9), 1, 9, "", 10000);

        Bytes name(12, 0);
        name[4] = 9;
        name[8] = 4;
        ASSERT_TRUE(
            host.send(pushframes::hostFrame(0x104B, 0x03, 34, recordsHead(3, 1) + name + Bytes{'e', 'd', 'g', 'e'})));
        expectGroups(nextPush(host, 0x08B9), 1, 9, "edge", 10000);
        // None of the commands answers, though each asked for it.
        EXPECT_TRUE(pushframes::noAnswerWithin(host, 200ms));
    }
    expectGroups(ask(port, 0x08B9, {3}), 1, 9, "edge", 10000);

    const fs::path file = service.rootPath(kGroups) + "/og3/ognetportgroup.json";
    ASSERT_TRUE(waitFor([&] { return readText(file).find("edge") != std::string::npos; })) << service.output();
    // The port whose card is absent stays in the file.
    EXPECT_NE(readText(file).find(R"("slot":4100)"), std::string::npos) << readText(file);

    ASSERT_EQ(service.stop(), 0) << service.output();
    start();
    expectGroups(ask(port, 0x08B9, {3}), 1, 9, "edge", 10000);
}

TEST_F(NetworkPortGroupsE2E, FrequencyMultiplicationOfTheScreensFileIsAnsweredBeforeAndAfterARestart)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Bytes answer = ask(port, 0x0056, {7, 3});
        ASSERT_EQ(answer.size(), 32u + 16 + 40) << service.output();
        EXPECT_EQ(le(answer, 4, 2), 0x0056u);
        EXPECT_EQ(le(answer, 6, 2), 88u);
        EXPECT_EQ(le(answer, 8, 4), 60u);
        EXPECT_EQ(answer[12], 1);
        EXPECT_EQ(Bytes(answer.begin() + 32, answer.begin() + 37), (Bytes{3, 1, 2, 2, 0}));
        EXPECT_EQ(answer[48 + 1], 5);
        EXPECT_EQ(le(answer, 48 + 12, 4), 10u);
        EXPECT_EQ(le(answer, 48 + 16, 4), 20u);
        EXPECT_EQ(answer[68], 1);
        EXPECT_EQ(answer[68 + 1], 6);
        EXPECT_EQ(le(answer, 68 + 4, 2), 300u);
        if (run == 0) {
            ASSERT_EQ(service.stop(), 0) << service.output();
            start();
        }
    }
}

}  // namespace
