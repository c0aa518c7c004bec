// The chassis simulator: chassis files (the demo ones and broken ones), the
// board-information answers it gives on the FPGA link, cards plugged, pulled
// and changed while it runs, and the program re-reading its file on SIGHUP.
#include "core/udp/UdpTestPeer.h"
#include "sim/CBoardInfoPacketBuilder.h"
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "support/SanitizerSlowdown.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace {
using B = CBoardInfoPacketBuilder;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A board-information request as the service sends it: link header, then
// the frame with command 0x09 at frame byte 16.
Bytes boardInfoRequest()
{
    Bytes bytes(64, 0);
    bytes[32 + 16] = 0x09;
    return bytes;
}

// The packets of one answer, without their link headers.
std::vector<Bytes> receiveAnswer(const UdpTestPeer& service)
{
    std::vector<Bytes> packets;
    for (;;) {
        // The answer ends at its last packet; the waits are reached only when one is missing, and a
        // loaded machine (or a sanitizer build) may send the next one late.
        const auto datagram =
            service.receive(sanitizer::stretched(std::chrono::milliseconds(packets.empty() ? 5000 : 2000)));
        if (!datagram) {
            return packets;
        }
        const Bytes header = CFpgaLinkPeer::withAnswerHeader({});
        EXPECT_TRUE(std::equal(header.begin(), header.end(), datagram->begin(), datagram->begin() + 32));
        packets.emplace_back(datagram->begin() + 32, datagram->end());
        if (packets.back().size() > 18 && packets.back()[18] + 1 == packets.back()[17]) {
            return packets;
        }
    }
}

CChassis::SCard inputCard(uint16_t temperature = 0xC198)
{
    CChassis::SCard card;
    card.boardType = 0x11;
    CChassis::SChip chip;
    chip.majorVersion = 1;
    chip.temperature = temperature;
    chip.extension = {1, 2, 3};
    card.chips.push_back(chip);
    return card;
}
}  // namespace

TEST(ChassisFile, DemoChassisHoldTheBoardsEveryProductHas)
{
    struct Case {
        int deviceId;
        std::vector<std::pair<uint16_t, uint8_t>> boards;  // slot, board type
    };
    const Case cases[] = {
        {35, {{240, 0xF0}, {241, 0xF1}}},
        {38, {{240, 0xF0}, {241, 0xF1}}},
        {39, {{240, 0xF0}, {241, 0xF1}}},
        {41, {{240, 0xF0}, {241, 0xF1}, {8192, 0xFB}, {8193, 0xFB}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceId);
        std::string error;
        // Built with a stream: gcc 12 misreads the inlined concatenation.
        std::ostringstream path;
        path << VORA_SOURCE_DIR << "/sim/chassis/device" << c.deviceId << ".json";
        const auto chassis = CChassis::loadFile(path.str(), &error);
        ASSERT_TRUE(chassis) << error;
        EXPECT_EQ(chassis->deviceId, c.deviceId);
        for (const auto& [slot, type] : c.boards) {
            ASSERT_EQ(chassis->slots.count(slot), 1u) << slot;
            EXPECT_EQ(chassis->slots.at(slot).boardType, type);
            EXPECT_FALSE(chassis->slots.at(slot).chips.empty());
        }
        // Besides those, at least one input and one output card.
        int inputs = 0;
        int outputs = 0;
        for (const auto& [slot, card] : chassis->slots) {
            inputs += slot >= 4096 && card.boardType < 0x80 ? 1 : 0;
            outputs += slot >= 4096 && card.boardType >= 0x80 && card.boardType < 0xC0 ? 1 : 0;
        }
        EXPECT_GE(inputs, 1);
        EXPECT_GE(outputs, 1);
        // The start-up checks wait for a board-information answer of at least ten records.
        EXPECT_GE(chassis->records().size(), 10u);
        const auto packets = B::burst(chassis->records());
        EXPECT_FALSE(packets.empty());
    }
}

TEST(ChassisFile, RefusesWhatIsNotAChassis)
{
    // Each error names where the bad value is: the slot, the chip and the field.
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"not json", "{", "parse error"},
        {"no slots", R"({"deviceId": 35})", "slots"},
        {"slot out of range", R"({"slots": [{"slot": 1}, {"slot": 65536}]})", "slots[1]: slot: out of range: 65536"},
        {"slot not a number", R"({"slots": [{"slot": "four"}]})", "slots[0]: slot: not a number: four"},
        {"negative type", R"({"slots": [{"slot": 1, "boardType": -1}]})", "slot 1: boardType: out of range: -1"},
        {"bad hex", R"({"slots": [{"slot": 1, "boardType": "0xZZ"}]})", "slot 1: boardType: not a number: 0xZZ"},
        {"decimal text", R"({"slots": [{"slot": 4096, "boardType": "x17"}]})",
         "slot 4096: boardType: not a number: x17"},
        {"temperature over 16 bits",
         R"({"slots": [{"slot": 1, "chips": [{"chipIdx": 0}, {"temperature": "0x10000"}]}]})",
         "slot 1: chip 1: temperature: out of range: 65536"},
        {"extension byte over 255", R"({"slots": [{"slot": 1, "chips": [{"extension": [1, 256]}]}]})",
         "slot 1: chip 0: extension[1]: out of range: 256"},
        {"slot twice", R"({"slots": [{"slot": 1}, {"slot": 1}]})", "slot 1: given twice"},
        {"in place not a flag", R"({"slots": [{"slot": 1, "inPlace": 3}]})", "slot 1: inPlace: not true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(CChassis::fromJson(c.text, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    const auto good = CChassis::fromJson(
        R"({"deviceId": 41, "slots": [{"slot": "0x1000", "boardType": 17,
            "chips": [{"chipIdx": 1, "temperature": "0xA7D0", "extension": [9, "0x0A"]}]}]})");
    ASSERT_TRUE(good);
    const auto records = good->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].slot, 0x1000);
    EXPECT_EQ(records[0].chipIdx, 1);
    EXPECT_EQ(records[0].temperature, 0xA7D0);
    EXPECT_EQ(records[0].extension, (Bytes{9, 10}));

    // A video chip's ports may name their number on the chip; the others keep that byte 0.
    const auto dvi = CChassis::fromJson(
        R"({"slots": [{"slot": 4096, "boardType": 16, "chips": [{"chipIdx": 0, "videoInput":
            {"dataLength": 560, "ports": [{"signal": 1, "chipPort": 3}, {"signal": 1}]}}]}]})");
    ASSERT_TRUE(dvi);
    const auto dviRecords = dvi->records();  // by value: keep them while reading
    ASSERT_FALSE(dviRecords.empty());
    const Bytes& video = dviRecords.at(0).extension;
    ASSERT_EQ(video.size(), 560u);
    EXPECT_EQ(video[27 + 1], 3);
    EXPECT_EQ(video[27 + 96 + 1], 0);
}

TEST(ChassisSimulator, AnswersBoardInfoRequestsWithTheChassisAsItIsNow)
{
    CChassis chassis;
    chassis.slots[241] = inputCard();
    chassis.slots[241].boardType = 0xF1;
    chassis.slots[4096] = inputCard();
    CChassisSimulator sim(chassis);
    ASSERT_TRUE(sim.valid());
    UdpTestPeer service;

    // Other commands are recorded, not answered.
    Bytes other = boardInfoRequest();
    other[48] = 0x31;
    ASSERT_TRUE(service.sendTo(sim.port(), other));
    ASSERT_TRUE(service.sendTo(sim.port(), boardInfoRequest()));
    std::vector<Bytes> answer = receiveAnswer(service);
    EXPECT_EQ(answer, B::burst(chassis.records()));
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(sim.boardInfoRequests(), 1u);
    EXPECT_EQ(sim.peer().frames().size(), 2u);

    // Pulled: the slot reports once, not in place.
    ASSERT_TRUE(sim.pullCard(4096));
    EXPECT_FALSE(sim.pullCard(4097));
    ASSERT_TRUE(service.sendTo(sim.port(), boardInfoRequest()));
    answer = receiveAnswer(service);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(B::getU16(answer[1], 24 + 2), 4096);
    EXPECT_EQ(answer[1][24 + 4] & 1, 0);

    // Plugged in another slot, and changed.
    sim.plugCard(4098, inputCard());
    ASSERT_TRUE(sim.changeCard(4098, [](CChassis::SCard& card) { card.chips[0].temperature = 0xA7D0; }));
    ASSERT_TRUE(service.sendTo(sim.port(), boardInfoRequest()));
    answer = receiveAnswer(service);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(B::getU16(answer[2], 24 + 2), 4098);
    EXPECT_EQ(answer[2][24 + 4] & 1, 1);
    EXPECT_EQ(B::getU16(answer[2], 24 + 18), 0xA7D0);
    EXPECT_TRUE(sim.waitForBoardInfoRequests(3, 1s));
}

TEST(ChassisSimulatorProgram, ReReadsItsChassisFileOnSighup)
{
    TempRoot root;
    const std::string file = (root / "chassis.json").string();
    const std::string console = (root / "console.txt").string();
    const auto write = [&](const std::string& text) {
        std::ofstream out(file, std::ios::trunc);
        out << text;
    };
    write(R"({"deviceId": 35, "slots": [{"slot": 241, "boardType": 241, "chips": [{"chipIdx": 0}]}]})");

    std::vector<std::string> args = {VORA_SIM_BIN, "--chassis", file};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VORA_SIM_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Ends the program also when an assertion leaves the test early.
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } stop{pid};
    const auto consoleText = [&] {
        std::ifstream in(console);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The first group of `pattern` in the console text, once it shows.
    const auto waitForConsole = [&](const std::regex& pattern, std::string* group) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = consoleText();
            std::smatch found;
            if (std::regex_search(text, found, pattern)) {
                if (group != nullptr) {
                    *group = found[1].str();
                }
                return true;
            }
            poll(nullptr, 0, 10);
        }
        return false;
    };
    std::string portText;
    ASSERT_TRUE(waitForConsole(std::regex("listening on 127\\.0\\.0\\.1:([0-9]+), device 35, 1 slots"), &portText))
        << consoleText();
    const auto port = uint16_t(std::stoi(portText));

    UdpTestPeer service;
    ASSERT_TRUE(service.sendTo(port, boardInfoRequest()));
    EXPECT_EQ(receiveAnswer(service).size(), 1u);

    // A broken file keeps the chassis; a good one replaces it.
    write("{");
    kill(pid, SIGHUP);
    EXPECT_TRUE(waitForConsole(std::regex("chassis kept, "), nullptr)) << consoleText();
    write(R"({"deviceId": 35, "slots": [{"slot": 241, "boardType": 241, "chips": [{"chipIdx": 0}]},
              {"slot": 4096, "boardType": 17, "chips": [{"chipIdx": 0}, {"chipIdx": 1}]}]})");
    kill(pid, SIGHUP);
    EXPECT_TRUE(waitForConsole(std::regex("chassis re-read, 2 slots"), nullptr)) << consoleText();
    ASSERT_TRUE(service.sendTo(port, boardInfoRequest()));
    EXPECT_EQ(receiveAnswer(service).size(), 3u);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    stop.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
