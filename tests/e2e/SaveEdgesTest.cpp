// The whole program at the edges of its saves: a screen made in the first seconds after a start,
// long before the device parameters are ready, survives a stop by SIGTERM and a restart; a screen
// file that cannot be written (a folder in its place) fails quietly for as long as it lasts and is
// written within a second or two once its path can be written again.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FileText.h"
#include "support/LittleEndianBytes.h"
#include "support/NetportScreenRoad.h"
#include "support/PushFrames.h"
#include "support/SanitizerSlowdown.h"
#include "support/ScopedEnv.h"
#include "support/ScreenQueries.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using lebytes::le;
using lebytes::put;
using netportroad::receiveFrame;
using pushframes::hostFrame;
using screenqueries::ask;
using screenqueries::namesOf;
using screenqueries::rename07;
using screenqueries::screenCommand;

const std::string kGroups = "/data/local/videoProcessor/saveParam/Moraine/outputGroup";
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kCardSlot = 4096;
constexpr uint8_t kCardType = 0x11;
constexpr uint16_t kStatusCardBusy = 13;

// 0x100c/0x08: a screen of 1920 x 1080 named `name`.
Bytes create08(const std::string& name)
{
    Bytes p(32, 0);
    put(p, 6, 6000, 2);
    put(p, 8, 1920, 4);
    put(p, 12, 1080, 4);
    put(p, 28, static_cast<uint32_t>(name.size()), 4);
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

// 0x1027/0x01 (layers added): one layer of 132 bytes on screen `screen`, showing port 0 of the
// demo's input card, `width` wide.
Bytes oneLayer(uint8_t screen, uint32_t width)
{
    Bytes p(24, 0);
    p[0] = screen;
    put(p, 8, 132, 4);
    put(p, 20, 1, 4);
    Bytes item(132, 0);
    put(item, 44, kCardSlot, 2);
    item[46] = kCardType;
    put(item, 80, width, 4);
    put(item, 84, width / 2, 4);
    p.insert(p.end(), item.begin(), item.end());
    return hostFrame(0x1027, 0x01, 0x0103, p, kAnswerWanted);
}

// The lines of `text` at error level that speak of a parameter file.
std::vector<std::string> fileErrorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find("[error]") == std::string::npos) {
            continue;
        }
        for (const char* about : {"ogParam.json", "CParamFile", "CDualBackupParamStore", "CSaveProcessorParamThread",
                                  "tarvik test load open error"}) {
            if (line.find(about) != std::string::npos) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

class SaveEdgesE2E : public ::testing::Test {
protected:
    SaveEdgesE2E() : m_link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port())) {}

    static uint16_t startAndLoad(ServiceProcess& service)
    {
        EXPECT_TRUE(service.start());
        const uint16_t port = service.waitListening();
        EXPECT_NE(port, 0) << service.output();
        EXPECT_TRUE(service.waitForOutput("CDeviceSimulatorHelper::loadParam() done")) << service.output();
        return port;
    }

    CChassisSimulator m_sim{demoChassis()};
    ScopedEnv m_link;
};

// Hosts are served from the first second, the parameters are ready some twenty seconds later: a
// screen made, given a layer and renamed as soon as the port answers, then a SIGTERM, comes back
// after a restart as the host left it (or its creation was refused as busy, and it is not there).
TEST_F(SaveEdgesE2E, AScreenMadeInTheFirstSecondsSurvivesASigtermAndARestart)
{
    ASSERT_TRUE(m_sim.valid());
    ServiceProcess service;
    ASSERT_TRUE(service.start());
    const uint16_t port = service.waitListening();
    ASSERT_NE(port, 0) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0101, create08("Early"))));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    const unsigned status = le(created, 20, 2);
    ASSERT_TRUE(status == 0 || status == kStatusCardBusy) << status;
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    if (status == 0) {
        ASSERT_TRUE(host.send(oneLayer(id, 1234)));
        ASSERT_TRUE(host.send(screenCommand(0x07, 0x0102, rename07(id, "Early named"))));
    }
    // Answered after the commands on the same connection: they have been handled.
    ASSERT_FALSE(ask(host, 0x004A, 0x0104).empty()) << service.output();
    ASSERT_EQ(service.output().find("SetDeviceParamReady, bReady=1"), std::string::npos)
        << "the stop must come before the parameters are ready";
    EXPECT_EQ(service.stop(sanitizer::stretched(std::chrono::milliseconds(20s)), SIGTERM), 0) << service.output();

    ServiceProcess restarted;
    fs::copy(service.rootPath("/data"), restarted.rootPath("/data"), fs::copy_options::recursive);
    HostConnection again(startAndLoad(restarted));
    const Bytes list = ask(again, 0x004A, 0x0201);
    ASSERT_GE(list.size(), 32u) << restarted.output();
    const Bytes ids(list.begin() + 32, list.end());
    if (status == kStatusCardBusy) {
        EXPECT_TRUE(ids.empty());
    } else {
        EXPECT_EQ(ids, Bytes{id});
        EXPECT_EQ(namesOf(ask(again, 0x01B9, 0x0202, {id})), std::vector<std::string>{"Early named"});
        // The layer answer lists only layers of a screen on output ports; the restarted program
        // loads the layer from its file.
        const fs::path layers = fs::path(restarted.rootPath(kGroups)) / ("og" + std::to_string(id)) / "oglayer.json";
        EXPECT_NE(filetext::readFile(layers).find(R"("width":1234)"), std::string::npos) << filetext::readFile(layers);
    }
    EXPECT_EQ(restarted.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output();
    }
}

// A folder in place of a screen's file for 80 s while the host renames the screen: a few error
// lines in all (its start and one a minute), and once the folder is gone the file is written at
// the next probe of its path, with no host command to wake it.
TEST_F(SaveEdgesE2E, AFileThatCannotBeWrittenFailsQuietlyAndIsWrittenSoonOnceItCanBe)
{
    ASSERT_TRUE(m_sim.valid());
    ServiceProcess service;
    const uint16_t port = startAndLoad(service);
    ASSERT_TRUE(service.waitForOutput("SetDeviceParamReady, bReady=1", 60s)) << service.output();
    HostConnection host(port);
    ASSERT_TRUE(host.send(screenCommand(0x08, 0x0301, create08("First"))));
    const Bytes created = receiveFrame(host);
    ASSERT_EQ(created.size(), 36u) << service.output();
    ASSERT_EQ(le(created, 20, 2), 0u);
    const auto id = static_cast<uint8_t>(le(created, 16, 4));
    const fs::path file = fs::path(service.rootPath(kGroups)) / ("og" + std::to_string(id)) / "ogParam.json";
    ASSERT_TRUE(filetext::fileHolds(file, "First")) << service.output();

    fs::remove(file);
    fs::create_directories(file / "in-the-way");
    const std::size_t mark = service.output().size();
    const auto began = std::chrono::steady_clock::now();
    int renames = 0;
    // A rename every 4 s: the failure lasts while the host goes on (and its connection, which is
    // closed after 10 s of silence, stays).
    while (std::chrono::steady_clock::now() - began < 80s) {
        ASSERT_TRUE(host.send(screenCommand(0x07, static_cast<uint16_t>(0x0310 + renames),
                                            rename07(id, "Blocked " + std::to_string(renames)))))
            << service.output().substr(mark);
        ++renames;
        std::this_thread::sleep_for(4s);
    }
    ASSERT_FALSE(ask(host, 0x004A, 0x0380).empty()) << service.output();
    const std::string during = service.output().substr(mark);
    const std::vector<std::string> errors = fileErrorLines(during);
    EXPECT_GE(errors.size(), 1u) << "the failure is said";
    EXPECT_LE(errors.size(), 3u) << ::testing::PrintToString(errors);

    fs::remove_all(file);
    const std::string last = "Blocked " + std::to_string(renames - 1);
    const auto freed = std::chrono::steady_clock::now();
    bool written = false;
    while (!written && std::chrono::steady_clock::now() - freed < sanitizer::stretched(std::chrono::seconds(10))) {
        written = filetext::readFile(file).find(last) != std::string::npos;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(written) << service.output().substr(mark);
    // One info line ends the failure.
    EXPECT_TRUE(service.waitForOutput(file.string() + " saved again"));
    EXPECT_EQ(service.stop(), 0);
    if (HasFailure()) {
        ADD_FAILURE() << service.output().substr(mark);
    }
}

}  // namespace
