// The paced raw sender thread over the loopback FPGA link.
#include "core/interface/SFrameWrapper.h"
#include "core/rawSender/CRawSender.h"
#include "core/udp/UdpTestPeer.h"
#include "platform/rawlink/ScopedEnv.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <condition_variable>

namespace {
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

std::shared_ptr<SFrameWrapper> frameOf(const Bytes& bytes, uint32_t intervalUs = 0)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_ATF_LAN;
    frame->setData(bytes.data(), bytes.size());
    frame->interval = CframeIntervalUs(intervalUs);
    return frame;
}

uint64_t nowUs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Records when each send was made; the first `failures` attempts fail.
class RecordingSender : public CBaseSender {
public:
    ~RecordingSender() override { stop(); }

    int sendData(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        attempts.push_back({frame.get(), nowUs()});
        condition.notify_all();
        if (failures > 0) {
            --failures;
            return -1;
        }
        return int(frame->bufferSize);
    }

    bool waitForAttempts(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return condition.wait_for(lock, 5s, [&] { return attempts.size() >= count; });
    }

    struct Attempt {
        const SFrameWrapper* frame;
        uint64_t at;
    };
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<Attempt> attempts;
    int failures = 0;
};

class LoopbackLink : public ::testing::Test {
protected:
    UdpTestPeer m_fpga;
    ScopedEnv m_link{"VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_fpga.port())};
};
}  // namespace

TEST_F(LoopbackLink, RawSenderWritesQueuedFramesInOrder)
{
    CRawSender sender;
    ASSERT_EQ(sender.init(), 0);
    const Bytes first(64, 0x01);
    const Bytes second(80, 0x02);
    sender.pushFrame(frameOf(first));
    sender.pushFrame(nullptr);  // refused: it would block the queue
    sender.pushFrame(frameOf(second));
    EXPECT_EQ(m_fpga.receive(), first);
    EXPECT_EQ(m_fpga.receive(), second);
}

TEST_F(LoopbackLink, FramesArePacedByTheLongerOfTheirIntervalAndTheMinimumGap)
{
    RecordingSender sender;
    ASSERT_EQ(sender.init(), 0);
    sender.pushFrame(frameOf(Bytes(10, 1)));
    sender.pushFrame(frameOf(Bytes(10, 2), 50));
    sender.pushFrame(frameOf(Bytes(10, 3), 2000));
    ASSERT_TRUE(sender.waitForAttempts(3));
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_GE(sender.attempts[1].at - sender.attempts[0].at, CBaseSender::kMinimumGapUs);
    EXPECT_GE(sender.attempts[2].at - sender.attempts[1].at, 2000u);
}

TEST_F(LoopbackLink, FailedSendIsRepeatedWithTheSameFrame)
{
    RecordingSender sender;
    sender.failures = 2;
    ASSERT_EQ(sender.init(), 0);
    auto first = frameOf(Bytes(10, 1));
    auto second = frameOf(Bytes(10, 2));
    sender.pushFrame(first);
    sender.pushFrame(second);
    ASSERT_TRUE(sender.waitForAttempts(4));
    std::lock_guard<std::mutex> lock(sender.mutex);
    EXPECT_EQ(sender.attempts[0].frame, first.get());
    EXPECT_EQ(sender.attempts[1].frame, first.get());
    EXPECT_EQ(sender.attempts[2].frame, first.get());
    EXPECT_EQ(sender.attempts[3].frame, second.get());
}

TEST(RawSender, WithoutTheInterfaceTheThreadEnds)
{
    ScopedEnv link("VORA_FPGA_LINK", std::nullopt);
    ScopedEnv iface("VORA_FPGA_IFACE", "vora-absent0");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::default_logger()->sinks().push_back(sink);
    {
        CRawSender sender;
        sender.init();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!sender.finished() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_TRUE(sender.finished());
        sender.pushFrame(frameOf(Bytes(10, 1)));
        EXPECT_EQ(sender.queuedFrames(), 1u);
    }
    spdlog::default_logger()->sinks().pop_back();
    bool logged = false;
    for (const auto& line : sink->last_formatted()) {
        logged = logged || line.find("if_nametoindex() failed to obtain interface index") != std::string::npos ||
                 line.find("create raw socket error") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}
