// The chassis simulator's FPGA peer, as a library and as a program, against
// the service's loopback FPGA link.
#include "core/udp/UdpTestPeer.h"
#include "platform/rawlink/IRawLink.h"
#include "sim/CFpgaLinkPeer.h"
#include "support/ScopedEnv.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const Bytes kAnswerHeader = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x30, 0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};

std::optional<Bytes> receiveOn(IRawLink& link)
{
    pollfd p{link.fd(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
        return std::nullopt;
    }
    Bytes buffer(4096);
    const ssize_t n = link.receive(buffer.data(), buffer.size(), nullptr);
    if (n < 0) {
        return std::nullopt;
    }
    buffer.resize(std::size_t(n));
    return buffer;
}
}  // namespace

TEST(FpgaLinkPeer, AnswerHeaderMirrorsTheCommandHeader)
{
    const Bytes answer = CFpgaLinkPeer::withAnswerHeader({0xAB, 0xCD});
    ASSERT_EQ(answer.size(), 34u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 14), kAnswerHeader);
    EXPECT_EQ(Bytes(answer.begin() + 14, answer.begin() + 32), Bytes(18, 0));
    EXPECT_EQ(answer[32], 0xAB);
    EXPECT_EQ(answer[33], 0xCD);
}

TEST(FpgaLinkPeer, RecordsFramesAndAnswersThroughTheResponder)
{
    CFpgaLinkPeer peer;
    ASSERT_TRUE(peer.valid());
    // Nobody to answer yet.
    EXPECT_FALSE(peer.sendAnswer({1, 2, 3}));
    peer.setResponder([](const CFpgaLinkPeer::Frame& frame) {
        return std::vector<Bytes>{Bytes{frame.bytes.at(32), 0x01}, Bytes{frame.bytes.at(32), 0x02}};
    });
    ScopedEnv link("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(peer.port()));
    auto service = IRawLink::open("eth2");
    ASSERT_NE(service, nullptr);

    Bytes command(64, 0);
    command[32] = 0x5A;
    ASSERT_EQ(service->send(command.data(), command.size()), 64);
    const auto frames = peer.waitForFrames(1, 5s);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, command);

    EXPECT_EQ(receiveOn(*service), CFpgaLinkPeer::withAnswerHeader({0x5A, 0x01}));
    EXPECT_EQ(receiveOn(*service), CFpgaLinkPeer::withAnswerHeader({0x5A, 0x02}));
    // Unasked answers go to the last sender.
    ASSERT_TRUE(peer.sendAnswer({0x77}));
    EXPECT_EQ(receiveOn(*service), CFpgaLinkPeer::withAnswerHeader({0x77}));
}

TEST(FpgaLinkPeerProgram, RecordsToAFileAndAnswersEveryFrame)
{
    TempRoot root;
    const std::string record = (root / "frames.txt").string();
    const std::string console = (root / "console.txt").string();
    std::vector<std::string> args = {VORA_SIM_BIN, "--record", record, "--answer", "0a0b0c"};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, VORA_SIM_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    uint16_t port = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (port == 0 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(console);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch match;
        const std::string content = text.str();
        if (std::regex_search(content, match, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)\\n"))) {
            port = uint16_t(std::stoi(match[1]));
        } else {
            poll(nullptr, 0, 10);
        }
    }
    ASSERT_NE(port, 0);

    UdpTestPeer service;
    ASSERT_TRUE(service.sendTo(port, Bytes{0x30, 0x22, 0xFF}));
    EXPECT_EQ(service.receive(), CFpgaLinkPeer::withAnswerHeader({0x0A, 0x0B, 0x0C}));

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(record);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} rx 3 3022ff)"))) << line;
}
