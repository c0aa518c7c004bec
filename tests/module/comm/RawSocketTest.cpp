// Raw packet sockets on a veth pair inside a private network namespace (skipped without the
// rights): adding twice, an unknown interface, the cut at 3456 bytes, and both ways of running the loop.
#include "module/comm/LibEventSocketHandler.h"
#include "support/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uint16_t kTestEtherType = 0x88B5;  // local experimental: nothing else sends it

std::vector<uint8_t> frameOf(std::size_t size, uint8_t fill)
{
    std::vector<uint8_t> frame(size, fill);
    for (std::size_t i = 0; i < 12; ++i) {
        frame[i] = i < 6 ? 0xFF : 0x02;  // broadcast from a local address
    }
    frame[12] = kTestEtherType >> 8;
    frame[13] = kTestEtherType & 0xFF;
    return frame;
}

bool isTestFrame(const __RawSocketFuncData& frame)
{
    return frame.length >= 14 && frame.data[12] == (kTestEtherType >> 8) && frame.data[13] == (kTestEtherType & 0xFF);
}

struct Received {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> frames;  // callback name, length

    RawSocketCallback callback(const std::string& name)
    {
        return [this, name](__RawSocketFuncData& frame) {
            if (isTestFrame(frame)) {
                std::lock_guard lock(mutex);
                frames.emplace_back(name + "/" + frame.ifName, frame.length);
            }
        };
    }
    std::vector<std::pair<std::string, int>> waitFor(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (frames.size() >= count) {
                    break;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        std::lock_guard lock(mutex);
        return frames;
    }
};

}  // namespace

TEST(RawSockets, FramesBetweenAVethPair)
{
    // The loop of a handler runs on a detached thread until the process ends, so the handler and the
    // record its callbacks fill are never freed. A list that lives as long keeps them in reach: a
    // socket that no armed event points to (the unknown interface's) is not a leak.
    static auto* const running = new std::vector<std::pair<LibEventSocketHandler*, Received*>>;
    auto* handler = new LibEventSocketHandler;
    auto* received = new Received;
    running->emplace_back(handler, received);
    bool vethMade = false;
    bool firstAdd = false;
    bool secondAdd = true;
    bool unknownAdd = false;
    int unknownSocket = 0;
    std::vector<std::pair<std::string, int>> frames;
    const std::string failure = runInPrivateNetwork([&] {
        vethMade = std::system(
                       "ip link add va type veth peer name vb && ip link set va mtu 9000 && "
                       "ip link set vb mtu 9000 && ip link set va up && ip link set vb up") == 0;
        if (!vethMade) {
            return;
        }
        firstAdd = handler->addRawSocketInterface("va", received->callback("first"));
        secondAdd = handler->addRawSocketInterface("va", received->callback("second"));
        unknownAdd = handler->addRawSocketInterface("nosuch0", received->callback("unknown"));
        unknownSocket = handler->socketOf("nosuch0");
        handler->addRawSocketInterface("vb", received->callback("peer"));
        // Nothing waits before the loop runs: it returns at once and leaves the frames queued.
        const std::vector<uint8_t> early = frameOf(60, 0x11);
        EXPECT_TRUE(handler->sendRawData("vb", early.data(), static_cast<int>(early.size())));
        handler->exec(false);
        const std::vector<uint8_t> big = frameOf(3500, 0x22);
        EXPECT_TRUE(handler->sendRawData("vb", big.data(), static_cast<int>(big.size())));
        frames = received->waitFor(2);
    });
    if (!failure.empty()) {
        GTEST_SKIP() << failure;
    }
    if (!vethMade) {
        GTEST_SKIP() << "no veth pair in the private network namespace";
    }
    EXPECT_TRUE(firstAdd);
    EXPECT_FALSE(secondAdd);
    EXPECT_TRUE(unknownAdd);
    EXPECT_EQ(unknownSocket, -1);
    EXPECT_NE(handler->socketOf("va"), -1);
    EXPECT_EQ(frames, (std::vector<std::pair<std::string, int>>{{"first/va", 60}, {"first/va", 3456}}));
    const uint8_t byte = 0;
    EXPECT_FALSE(handler->sendRawData("never-added", &byte, 1));
}

// With nothing armed (its only interface could not be opened) the blocking loop has nothing to wait for.
TEST(RawSockets, BlockingLoopWithNothingToWaitForReturns)
{
    LibEventSocketHandler handler;
    EXPECT_TRUE(handler.addRawSocketInterface("nosuch0", [](__RawSocketFuncData&) {}));
    EXPECT_EQ(handler.socketOf("nosuch0"), -1);
    const auto start = std::chrono::steady_clock::now();
    handler.exec(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
