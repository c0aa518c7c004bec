/*
 * Feeds device-name and network-setting frames to their handlers and checks what reaches the basic
 * data, the pushes and the interface commands. run() creates a handler by class name, gives it the
 * frame's bytes and returns its answers, so parsing and processing are tested together. Settings
 * are applied to the interface on another thread, so the network tests use fake interfaces and
 * wait for applyingCount() to reach 0 before they read the recorded commands. The basic data is
 * shared by the tests, which therefore put the name or the network setting back when they finish.
 */
#include "core/interface/CObjectFactory.h"
#include "module/base/network/CHostToArmFrame001000.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CHostToArmFrame001500.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/timer/CTimer1s.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/base/network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// Bit of the frame's flags that lets a refusal be answered; without it the same refusal returns no
// frame.
constexpr uint8_t kAnswerWanted = 0x04;
constexpr uint16_t kSequence = 0x2345;

CBasicData* basic()
{
    return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData();
}

// An unknown handler name fails the test here. The empty list returned then only avoids a null
// access; without the EXPECT, callers that want no answer would take it for success.
CBaseFrame::FrameList run(const std::string& handler, const SHostFrame& request)
{
    // The handlers find the device model through the slot the centre manager fills.
    CCenterManager::getInstance();
    auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>(handler);
    EXPECT_NE(frame, nullptr) << handler;
    if (!frame) {
        return {};
    }
    frame->setFrameWrapper(makeFrame(request.bytes()));
    return frame->process();
}

// The payload is a 4-byte signed length followed by the text. The length is passed separately from
// the text so that a case can declare more than it sends, or a negative number. Encoding 1 marks
// UTF-8 and 0 GBK.
SHostFrame nameCommand(const Bytes& text, bool utf8, int32_t length, uint8_t flags = 0)
{
    SHostFrame f;
    f.cmd = 0x0015;
    f.encoding = utf8 ? 1 : 0;
    f.flags = flags;
    f.sn = kSequence;
    f.payload.resize(4);
    std::memcpy(f.payload.data(), &length, 4);
    f.payload.insert(f.payload.end(), text.begin(), text.end());
    return f;
}

// Starts from a known name, so the first case is a real change, and restores it because the device
// model outlives the tests.
class DeviceNameCommand : public ::testing::Test {
protected:
    void SetUp() override { setName("Processor"); }
    void TearDown() override { setName("Processor"); }
    static void setName(const std::string& text)
    {
        tagSDeviceName name{text};
        basic()->SetDeviceName(name);
    }
};

}  // namespace

TEST_F(DeviceNameCommand, ANewNameIsStoredAndPushedOnlyWhenItChanged)
{
    struct Case {
        const char* name;
        SHostFrame request;
        std::string stored;
        bool pushed;
    };
    const Bytes gbk = {0xD6, 0xD0, 0xCE, 0xC4};  // two Chinese characters in GBK
    // The cases run in order on one device: the second is a repeat only because the first stored
    // "Stage". The last declares 40 bytes but sends two, and the zeros read after them end the
    // name at "XY".
    const Case cases[] = {
        {"UTF-8 name", nameCommand({'S', 't', 'a', 'g', 'e'}, true, 5), "Stage", true},
        {"the same name again", nameCommand({'S', 't', 'a', 'g', 'e'}, true, 5), "Stage", false},
        {"GBK name", nameCommand(gbk, false, 4), "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"cut at the first zero byte", nameCommand({'A', 'B', 0, 'C'}, true, 4), "AB", true},
        {"length beyond the frame reads zeros", nameCommand({'X', 'Y'}, true, 40), "XY", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so a push from the previous case cannot be counted again.
        CapturedPushes pushes;
        EXPECT_TRUE(run("CHostToArmFrame001500", c.request).empty());
        EXPECT_EQ(basic()->GetDeviceName(), c.stored);
        if (c.pushed) {
            // One batch with a fixed order. The ASSERT also protects the access to pushed[1]
            // below, which must be the name push.
            ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0060", "CUpload30b1"}}));
            const IDataToHost::PushList pushed = pushes.objects()[0];
            for (const auto& object : pushed) {
                EXPECT_EQ(object->getCmdID(), kSequence) << object->getClassName();
            }
            // The name push carries the name just stored.
            IDataToHost& name = *pushed[1];
            Bytes buffer(256, 0);
            name.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
            // doDetect() writes the push into the buffer and returns its length: a head of 12
            // bytes and then the name without a terminator, so "Stage" gives 17.
            const uint32_t length = name.doDetect();
            // Takes the buffer away from the push object again, since the buffer ends with this
            // block.
            name.setAnswerData(nullptr, 0);
            ASSERT_EQ(length, 12 + c.stored.size());
            EXPECT_EQ(le16(buffer, 4), 0x30b1);
            EXPECT_EQ(std::string(buffer.begin() + 12, buffer.begin() + length), c.stored);
        } else {
            EXPECT_TRUE(pushes.names().empty());
        }
    }
}

TEST_F(DeviceNameCommand, AnImpossibleLengthIsRefusedWithStatus10)
{
    // 2049 is one above the limit, and -1 shows that the length is treated as signed. The frame
    // carries just two bytes of text, but that is not the reason for the refusal: a declared 40
    // with two bytes sent is accepted in the test above.
    for (const int32_t length : {2049, -1}) {
        SCOPED_TRACE(length);
        CapturedPushes pushes;
        const auto answers = run("CHostToArmFrame001500", nameCommand({'N', 'o'}, true, length, kAnswerWanted));
        ASSERT_EQ(answers.size(), 1u);
        const Bytes answer = frameBytes(*answers[0]);
        // The answer has its command at byte 0, the request's sequence number at byte 8 and the
        // status at byte 20.
        EXPECT_EQ(le16(answer, 0), 0x00EF);
        EXPECT_EQ(le16(answer, 8), kSequence);
        EXPECT_EQ(le16(answer, 20), 10);
        EXPECT_EQ(basic()->GetDeviceName(), "Processor");
        EXPECT_TRUE(pushes.names().empty());
        // Without the answer flag the refusal is silent.
        EXPECT_TRUE(run("CHostToArmFrame001500", nameCommand({'N', 'o'}, true, length)).empty());
    }
    // 2048 is still a name.
    EXPECT_TRUE(run("CHostToArmFrame001500", nameCommand(Bytes(2048, 'n'), true, 2048)).empty());
    EXPECT_EQ(basic()->GetDeviceName(), std::string(2048, 'n'));
}

namespace {
// The hub's one-second housekeeping applies the stored eth0 settings on its own whenever the port
// looks unconfigured; its applies must not mix with the ones a test counts.
class ScopedNoEthernetWatch {
public:
    ScopedNoEthernetWatch() : m_hub(CDeviceSimulator::getInstance()->getDeviceSimulatorHelper())
    {
        // Returns once a running tick has ended; then its last apply is waited for.
        CTimer1s::getInstance()->DetachReceiver(m_hub);
        // The wait is limited to 30 seconds; idle() reports the outcome so that the test can fail
        // instead of hanging or counting a foreign apply.
        m_idle = m_hub->getLanApplyQueue().waitIdle(30s);
    }
    ~ScopedNoEthernetWatch() { CTimer1s::getInstance()->AttachReceiver(m_hub, ExecutionPriority_Normal); }
    bool idle() const { return m_idle; }

private:
    CDeviceSimulatorHelper* m_hub;
    bool m_idle = false;
};
}  // namespace

TEST(NetworkCommand, TheSettingIsStoredAndAppliedToEth0OffTheCallingThread)
{
    network_test::CFakeInterfaces interfaces;
    network_test::CScopedNetworkSeams seams(interfaces);
    ScopedNoEthernetWatch noWatch;
    ASSERT_TRUE(noWatch.idle());
    // An empty setting first, so that the first round is a change and the second is not.
    basic()->SetDeviceNetwork({});

    SHostFrame request;
    request.cmd = 0x0010;
    request.sn = kSequence;
    request.payload = {0, 10, 20, 30, 40, 255, 255, 0, 0, 10, 20, 0, 1, 0x0F, 0x27};
    // Adds 0xA0 to 0xB0 as payload bytes 15-31. All differ, so a tail copied from the wrong offset
    // would show.
    for (uint8_t i = 0; i < 17; ++i) {
        request.payload.push_back(static_cast<uint8_t>(0xA0 + i));
    }
    // Polls until no apply is running or 30 seconds have passed. The count is read once more at
    // the end, so an apply that finishes right at the deadline still passes.
    auto waitApplied = [] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (CHostToArmFrame001000::applyingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return CHostToArmFrame001000::applyingCount() == 0;
    };

    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "new setting" : "same setting again");
        CapturedPushes pushes;
        // Both rounds apply the setting, so the commands of the first must be dropped before the
        // second is counted.
        seams.recorder().clear();
        EXPECT_TRUE(run("CHostToArmFrame001000", request).empty());
        ASSERT_TRUE(waitApplied());

        // Bytes 0-14 and the tail 15-25 of the payload; the MAC and bytes 26-31 are not the host's.
        const tagSNetworkSetting stored = basic()->GetDeviceNetWork();
        Bytes storedBytes(sizeof(stored));
        std::memcpy(storedBytes.data(), &stored, sizeof(stored));
        // Builds the stored layout: 15 bytes from the payload, 6 zeros for the MAC up to byte 21,
        // then payload bytes 15-25 (0xA0 to 0xAA), which makes 32 bytes. The values 0xAB to 0xB0
        // must not appear.
        Bytes expected(request.payload.begin(), request.payload.begin() + 15);
        expected.resize(21, 0);
        expected.insert(expected.end(), request.payload.begin() + 15, request.payload.begin() + 26);
        EXPECT_EQ(storedBytes, expected);

        // Applied in either case; the push of 0x0061 follows a change only.
        const auto commands = seams.recorder().recorded();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0], CNetworkUtils::intentCommand(stored, "eth0"));
        EXPECT_EQ(commands[2], (Argv{"ip", "route", "add", "default", "via", "10.20.0.1", "dev", "eth0"}));
        if (changed) {
            ASSERT_EQ(pushes.names(), (std::vector<std::vector<std::string>>{{"CUpload0061"}}));
            EXPECT_EQ(pushes.objects()[0][0]->getCmdID(), kSequence);
        } else {
            EXPECT_TRUE(pushes.names().empty());
        }
    }
    basic()->SetDeviceNetwork({});
}

// Applying a setting waits for the network app: the handler, which runs on the event loop,
// must return while that wait is still going on.
TEST(NetworkCommand, TheHandlerReturnsWhileTheSettingIsStillBeingApplied)
{
    network_test::CFakeInterfaces interfaces;
    network_test::CScopedNetworkSeams seams(interfaces);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Replaces the sleep inside the apply with a wait for release, which holds the apply open as
    // long as the test needs. The predicate covers a release that comes before the wait begins,
    // and the 30 seconds keep a failed test from hanging.
    CNetworkUtils::setSleepForTesting([&](std::chrono::milliseconds) {
        std::unique_lock lock(mutex);
        released.wait_for(lock, 30s, [&] { return release; });
    });

    SHostFrame request;
    request.cmd = 0x0010;
    request.payload = {1, 10, 20, 30, 41};
    EXPECT_TRUE(run("CHostToArmFrame001000", request).empty());
    // run() has returned while the apply is held back by release being false. A handler that
    // waited for the apply would come back with a count of 0.
    EXPECT_EQ(CHostToArmFrame001000::applyingCount(), 1);
    {
        // The flag is changed under the mutex; otherwise the change could fall between the
        // waiter's check and its sleep, and the notification would be missed.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // The apply has to end before this test does, because the replaced sleep refers to the local
    // mutex, condition variable and flag.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (CHostToArmFrame001000::applyingCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(CHostToArmFrame001000::applyingCount(), 0);
    // DHCP: the intent alone.
    EXPECT_EQ(seams.recorder().recorded().size(), 1u);
    basic()->SetDeviceNetwork({});
    CNetworkUtils::setSleepForTesting(nullptr);
}
