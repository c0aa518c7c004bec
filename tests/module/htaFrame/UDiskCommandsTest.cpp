// Disk transfer requests: the block reaches the disk manager with its requester on a thread of its
// own, the block length follows the request's own length field, and the manager's one command
// buffer refuses a block it cannot hold.
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/uDisk/CUDiskMng.h"
#include "runtime/app/CCenterManager.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;

namespace {

CUDiskMng* manager()
{
    return CDeviceSimulator::getInstance()->getUDiskMng();
}

void run(const std::string& handler, uint8_t sub, uint16_t sn, const Bytes& payload)
{
    SHostFrame f;
    f.cmd = 0x0003;
    f.sub = sub;
    f.sn = sn;
    f.payload = payload;
    auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>(handler);
    ASSERT_NE(frame, nullptr) << handler;
    frame->setFrameWrapper(makeFrame(f.bytes()));
    EXPECT_TRUE(frame->process().empty()) << handler;
}

// Waits for the hand-over thread: the manager holds the request of `sn` once it has run.
bool handedOver(uint16_t sn)
{
    for (int i = 0; i < 200 && manager()->cmdSequence() != sn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return manager()->cmdSequence() == sn;
}

// The manager stores the block just after it takes the requester: waits for the buffer too.
bool bufferBecomes(const Bytes& expected)
{
    for (int i = 0; i < 200 && manager()->commandBuffer() != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return manager()->commandBuffer() == expected;
}

// The requests the backup observer took up, waiting (bounded) until `count` are there: it reports
// each one after the manager has filled its buffer, on the hand-over thread.
std::size_t observedRequests(const LogCapture& log, std::size_t count)
{
    for (int wait = 0; wait < 500 && log.count("packup file") < count; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return log.count("packup file");
}
}  // namespace

TEST(UDiskCommands, BlocksReachTheManagerWithTheirRequester)
{
    CCenterManager::getInstance();
    ASSERT_NE(manager(), nullptr);
    LogCapture log;

    // A backup import with a 15-byte sub-message: 24 fixed bytes and N = 15; bytes beyond N are not
    // part of the block.
    Bytes toDevice(24 + 15 + 4, 0);
    toDevice[0] = 2;
    toDevice[1] = 2;
    toDevice[2] = 5;
    toDevice[3] = 2;
    toDevice[4] = 15;
    for (std::size_t i = 24; i < toDevice.size(); ++i) {
        toDevice[i] = static_cast<uint8_t>(i);
    }
    run("CHostToArmFrame000301", 1, 0x0301, toDevice);
    ASSERT_TRUE(handedOver(0x0301));
    Bytes expected(toDevice.begin(), toDevice.begin() + 24 + 15);
    expected.resize(CUDiskMng::kCommandBufferSize, 0);
    EXPECT_TRUE(bufferBecomes(expected));

    // An export: 112 bytes whatever the frame carries; the missing ones read as zero.
    Bytes toDisk(60, 0x3C);
    toDisk[0] = 3;
    toDisk[1] = 1;
    toDisk[2] = 2;
    run("CHostToArmFrame000302", 2, 0x0302, toDisk);
    ASSERT_TRUE(handedOver(0x0302));
    expected = toDisk;
    expected.resize(CUDiskMng::kCommandBufferSize, 0);
    EXPECT_TRUE(bufferBecomes(expected));

    ASSERT_EQ(observedRequests(log, 2), 2u);
    EXPECT_EQ(log.count("import packup file from uDisk"), 1u);
    EXPECT_EQ(log.count("export packup file to uDisk"), 1u);
}

TEST(UDiskCommands, ABlockBeyondTheCommandBufferIsRefusedAndLeavesTheLastOne)
{
    CCenterManager::getInstance();
    ASSERT_NE(manager(), nullptr);
    LogCapture log;
    Bytes exportRequest(112, 0x11);
    exportRequest[0] = 3;
    run("CHostToArmFrame000302", 2, 0x0400, exportRequest);
    ASSERT_TRUE(handedOver(0x0400));
    Bytes kept = exportRequest;
    kept.resize(CUDiskMng::kCommandBufferSize, 0);
    ASSERT_TRUE(bufferBecomes(kept));
    ASSERT_EQ(observedRequests(log, 1), 1u);

    // N = 2025 makes a 2049-byte block, one more than the buffer; N = 2024 fits.
    Bytes tooLong(24, 0);
    tooLong[4] = uint8_t(2025 & 0xFF);
    tooLong[5] = uint8_t(2025 >> 8);
    run("CHostToArmFrame000301", 1, 0x0401, tooLong);
    ASSERT_TRUE(handedOver(0x0401));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(manager()->commandBuffer(), kept);
    EXPECT_EQ(log.count("packup file"), 1u);

    Bytes fits = tooLong;
    fits[4] = uint8_t(2024 & 0xFF);
    fits[3] = 2;
    run("CHostToArmFrame000301", 1, 0x0402, fits);
    ASSERT_TRUE(handedOver(0x0402));
    fits.resize(24 + 2024, 0);
    fits.resize(CUDiskMng::kCommandBufferSize, 0);
    EXPECT_TRUE(bufferBecomes(fits));
    EXPECT_EQ(observedRequests(log, 2), 2u);
}
