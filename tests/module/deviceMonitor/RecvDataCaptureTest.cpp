// The receiving-card capture against a scripted device library: the library's call order, the
// detection tried again until a device answers, the ends of the chains, cards without a port
// mark left out, a stop that hands nothing over, and copies of the card blocks that leave the
// library's own memory alone.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataCaptureManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/RecvDataCaptureThread.h"
#include "module/deviceMonitor/monitoring/RecvDataStorage.h"
#include "platform/CPlatformPaths.h"
#include "platform/device/CKVODeviceLibrary.h"
#include "platform/device/CKVODevicePlatform.h"
#include "support/Eventually.h"
#include "support/FakeKVODevice.h"
#include "support/LogTap.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using MonitorModel::__RecvMonitorData;

namespace {

const std::vector<std::string> kDetection = {
    "KVOSetIsUseLoopbackIP(1)",
    "KVOSearchAllDeviceWithObject(16)",
    "KVOGetDeviceCounts()",
    "KVOProcessorVDetectBoardCountInfo(0)",
    "KVOProcessorVDetectAllOutputPortInfo(0)",
    "KVOProcessorVGetPortCount(0,1)",  // for the log
    "KVOProcessorVGetPortCount(0,1)",
};

class RecvDataCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CKVODevicePlatform::setLibrary(library);
        RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    }
    void TearDown() override
    {
        CKVODevicePlatform::setLibrary(nullptr);
        RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    }

    std::unique_ptr<RecvDataCaptureThread> makeCapture(std::chrono::milliseconds period = 10s)
    {
        return std::make_unique<RecvDataCaptureThread>(monitor->getMonitorDataCaptureManager(), period);
    }
    std::vector<__RecvMonitorData> stored()
    {
        std::vector<__RecvMonitorData> records;
        monitor->getMonitorDataStorageManager()->getRecvStorageObj()->getRecvInfoAll({}, records);
        return records;
    }
    // A snapshot of one card (model 4242) as an earlier cycle would have left it.
    void storeEarlierSnapshot()
    {
        __RecvMonitorData earlier;
        FakeKVODevice::set(earlier.cardInfo.bytes, 16, int32_t{4242});
        monitor->getMonitorDataHandingManager()->traferRecvData({earlier});
    }
    static int count(const std::vector<std::string>& calls, const std::string& call)
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    std::string logged() { return m_log.text("%l %v", spdlog::level::info); }

    std::shared_ptr<FakeKVODevice> library = std::make_shared<FakeKVODevice>();
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    LogTap::Capture m_log;
};

}  // namespace

TEST(SRcvCardInfo, DefaultBlockIsAllZeroBytes)
{
    const SRcvCardInfo block;
    EXPECT_EQ(block.bytes.size(), 5888U);
    EXPECT_TRUE(std::all_of(block.bytes.begin(), block.bytes.end(), [](uint8_t byte) { return byte == 0; }));
}

// A missing device is searched for again at every call; once found, later calls only ask for
// the port count until a new detection is requested.
TEST_F(RecvDataCaptureTest, DetectionRetriedUntilADeviceAnswersThenOnlyThePortCount)
{
    library->deviceCounts = {0, -1, 1};
    library->portCount = 3;
    auto capture = makeCapture();
    const std::vector<std::string> search(kDetection.begin(), kDetection.begin() + 3);

    EXPECT_EQ(capture->getDeviceAllOutPort(), -1);
    EXPECT_EQ(capture->getDeviceAllOutPort(), -1);
    EXPECT_TRUE(RecvDataCaptureThread::detectBoardAgainFlag());
    EXPECT_EQ(library->calls(), [&] {
        auto twice = search;
        twice.insert(twice.end(), search.begin(), search.end());
        return twice;
    }());
    // No receiving cards is an ordinary set-up: said once when the searching starts, at info.
    EXPECT_EQ(m_log.count(spdlog::level::info, "getDeviceAllOutPort KVOGetDeviceCounts:0, no receiving cards"), 1U);
    EXPECT_EQ(m_log.count(spdlog::level::info, "getDeviceAllOutPort KVOGetDeviceCounts"), 1U);
    EXPECT_EQ(m_log.count(spdlog::level::err, ""), 0U);
    EXPECT_EQ(m_log.count(spdlog::level::warn, ""), 0U);

    library->clearCalls();
    EXPECT_EQ(capture->getDeviceAllOutPort(), 3);
    EXPECT_EQ(library->calls(), kDetection);
    EXPECT_FALSE(RecvDataCaptureThread::detectBoardAgainFlag());
    EXPECT_NE(logged().find("info RecvDataCaptureThread getDeviceAllOutPort portcount:3"), std::string::npos);

    // A later stretch without a device is said again, once.
    RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    library->deviceCounts = {0};
    m_log.clear();
    EXPECT_EQ(capture->getDeviceAllOutPort(), -1);
    EXPECT_EQ(capture->getDeviceAllOutPort(), -1);
    EXPECT_EQ(m_log.count(spdlog::level::info, "getDeviceAllOutPort KVOGetDeviceCounts:0"), 1U);
    library->deviceCounts = {1};
    EXPECT_EQ(capture->getDeviceAllOutPort(), 3);  // its end: the port count line
    EXPECT_EQ(m_log.count(spdlog::level::info, "RecvDataCaptureThread getDeviceAllOutPort portcount:3"), 1U);

    library->clearCalls();
    EXPECT_EQ(capture->getDeviceAllOutPort(), 3);
    EXPECT_EQ(library->calls(), std::vector<std::string>{"KVOProcessorVGetPortCount(0,1)"});

    // A board change asks again, also of a thread object created later.
    RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    auto later = makeCapture();
    library->clearCalls();
    EXPECT_EQ(later->getDeviceAllOutPort(), 3);
    EXPECT_EQ(library->calls(), kDetection);
}

// No device: the cycles hand nothing over and the stored snapshot stays.
TEST_F(RecvDataCaptureTest, CyclesWithoutDeviceOrPortLeaveTheStore)
{
    storeEarlierSnapshot();
    for (int32_t ports : {-1, 0}) {
        library->deviceCounts = {ports < 0 ? 0 : 1};
        library->portCount = ports;
        library->clearCalls();
        auto capture = makeCapture(2ms);
        capture->startThread();
        EXPECT_TRUE(eventually([&] {
            return count(library->calls(), "KVOGetDeviceCounts()") >= 2 ||
                   count(library->calls(), "KVOProcessorVGetPortCount(0,1)") >= 4;
        }));
        capture->stopThread();
        EXPECT_EQ(count(library->calls(), "KVOReceiverDetectOneFast(0,0,0)"), 0) << ports;
        ASSERT_EQ(stored().size(), 1U) << ports;
        EXPECT_EQ(stored()[0].model(), 4242) << ports;
    }
}

TEST_F(RecvDataCaptureTest, FirstCycleCallsTheLibraryInOrderAndCopiesEachBlock)
{
    library->portCount = 2;
    library->chains = {{FakeKVODevice::card(0, 0), FakeKVODevice::card(0, 1)}, {FakeKVODevice::card(1, 0)}};
    FakeKVODevice::set(library->chains[0][0].block, 16, int32_t{700});
    FakeKVODevice::set(library->chains[0][1].block, 16, int32_t{701});
    FakeKVODevice::set(library->chains[1][0].block, 16, int32_t{710});
    library->marks = {{0, {0, {7, 32, 90, 0, 91}}}, {1, {0, {7, 32, 90, 1, 91}}}};

    auto capture = makeCapture();
    capture->startThread();
    ASSERT_TRUE(eventually([&] { return !stored().empty(); }));
    capture->stopThread();

    std::vector<std::string> expected = kDetection;
    for (const char* call : {"KVOReceiverDetectOneFast(0,0,0)", "KVOProcessorVGetPortMarkByAbsPortIndex(0,0)",
                             "KVOReceiverDetectOneFast(0,0,1)", "KVOProcessorVGetPortMarkByAbsPortIndex(0,0)",
                             "KVOReceiverDetectOneFast(0,0,2)", "KVOReceiverDetectOneFast(0,1,0)",
                             "KVOProcessorVGetPortMarkByAbsPortIndex(0,1)", "KVOReceiverDetectOneFast(0,1,1)"}) {
        expected.push_back(call);
    }
    EXPECT_EQ(library->calls(), expected) << "one cycle, then the 10-s wait cut short by the stop";

    const auto records = stored();
    ASSERT_EQ(records.size(), 3U);
    // Each block is the card's own, although the library wrote every answer into one buffer.
    EXPECT_EQ(records[0].cardInfo.bytes, library->chains[0][0].block);
    EXPECT_EQ(records[1].cardInfo.bytes, library->chains[0][1].block);
    EXPECT_EQ(records[2].cardInfo.bytes, library->chains[1][0].block);
    EXPECT_EQ(records[0].portMark, (std::array<int32_t, 5>{7, 32, 90, 0, 91}));
    EXPECT_EQ(records[2].portMark, (std::array<int32_t, 5>{7, 32, 90, 1, 91}));
    EXPECT_EQ(records[1].model(), 701);
}

// A negative answer, an answer without a block and the 128th card each end a chain; a card
// whose port mark cannot be read is left out and the cards after it stay.
TEST_F(RecvDataCaptureTest, ChainsEndAndCardsWithoutPortMarkAreLeftOut)
{
    storeEarlierSnapshot();
    library->portCount = 4;
    library->chains.resize(4);
    for (int32_t receiver = 0; receiver < 4; ++receiver) {
        library->chains[0].push_back(FakeKVODevice::card(0, receiver));
    }
    library->chains[0][3].result = -2;
    library->chains[1].push_back(FakeKVODevice::card(1, 0));
    library->chains[1][0].nullBlock = true;
    for (int32_t receiver = 0; receiver < 130; ++receiver) {
        library->chains[2].push_back(FakeKVODevice::card(2, receiver));
    }
    library->chains[3] = {FakeKVODevice::card(3, 0), FakeKVODevice::card(99, 1), FakeKVODevice::card(3, 2)};
    for (int32_t port = 0; port < 4; ++port) {
        library->marks[port] = {0, {port, 5, 0, port, 0}};
    }
    library->marks[99] = {-5, {}};

    auto capture = makeCapture();
    capture->startThread();
    ASSERT_TRUE(eventually([&] { return stored().size() > 1; }));
    capture->stopThread();

    std::vector<std::tuple<int, int>> expected;  // (interface, receiver)
    for (int receiver = 0; receiver < 3; ++receiver) {
        expected.emplace_back(0, receiver);
    }
    for (int receiver = 0; receiver < 128; ++receiver) {
        expected.emplace_back(2, receiver);
    }
    expected.emplace_back(3, 0);
    expected.emplace_back(3, 2);
    std::vector<std::tuple<int, int>> got;
    for (const auto& record : stored()) {
        got.emplace_back(record.interfaceId(), record.receiverIndex());
    }
    EXPECT_EQ(got, expected);
    const auto calls = library->calls();
    EXPECT_EQ(count(calls, "KVOReceiverDetectOneFast(0,2,127)"), 1);
    EXPECT_EQ(count(calls, "KVOReceiverDetectOneFast(0,2,128)"), 0) << "at most 128 cards a port";
    EXPECT_EQ(count(calls, "KVOReceiverDetectOneFast(0,1,1)"), 0);
    EXPECT_EQ(count(calls, "KVOProcessorVGetPortMarkByAbsPortIndex(0,1)"), 0) << "no block, no mark query";
    EXPECT_NE(logged().find("error KVOProcessorVGetPortMarkByAbsPortIndex error:-5 portIndex:99"), std::string::npos);
}

// A stop in the middle of a scan: the call under way finishes, no further card is asked for,
// and the store keeps the snapshot of the cycle before.
TEST_F(RecvDataCaptureTest, StopDuringTheScanHandsNothingOver)
{
    storeEarlierSnapshot();
    library->portCount = 1;
    for (int32_t receiver = 0; receiver < 5; ++receiver) {
        library->chains.resize(1);
        library->chains[0].push_back(FakeKVODevice::card(0, receiver));
    }
    library->marks[0] = {0, {1, 1, 0, 0, 0}};
    auto capture = makeCapture(1ms);
    std::atomic<bool> thirdCard{false};
    library->onDetect = [&](int number) {
        if (number == 2) {
            thirdCard = true;
            // The stop comes while this call is under way.
            EXPECT_TRUE(eventually([&] { return !capture->threadIsRunning(); }));
        }
    };
    capture->startThread();
    ASSERT_TRUE(eventually([&] { return thirdCard.load(); }));
    capture->stopThread();

    EXPECT_EQ(count(library->calls(), "KVOReceiverDetectOneFast(0,0,2)"), 1);
    EXPECT_EQ(count(library->calls(), "KVOReceiverDetectOneFast(0,0,3)"), 0);
    ASSERT_EQ(stored().size(), 1U);
    EXPECT_EQ(stored()[0].model(), 4242);
}

// The block carries a pointer into the library's memory. Every copy keeps the pointer's value
// and nothing else: taking the blocks, storing, querying and destroying all the copies leave
// that memory as it was, and the library frees it itself at the end.
TEST_F(RecvDataCaptureTest, CopiesOfACardBlockNeverOwnOrFreeTheLibrarysMemory)
{
    auto libraryMemory = std::make_unique<std::array<uint8_t, 64>>();
    libraryMemory->fill(0xA5);
    const auto pointer = reinterpret_cast<uintptr_t>(libraryMemory.get());
    library->portCount = 1;
    library->chains = {{FakeKVODevice::card(0, 0), FakeKVODevice::card(0, 1)}};
    for (auto& card : library->chains[0]) {
        FakeKVODevice::set(card.block, 5768, pointer);
    }
    library->marks[0] = {0, {1, 1, 0, 0, 0}};

    auto capture = makeCapture();
    capture->startThread();
    ASSERT_TRUE(eventually([&] { return stored().size() == 2; }));
    capture->stopThread();
    {
        std::vector<__RecvMonitorData> copies = stored();
        std::vector<__RecvMonitorData> more = copies;
        copies = more;
        for (const auto& record : copies) {
            uintptr_t carried = 0;
            std::memcpy(&carried, record.cardInfo.bytes.data() + 5768, sizeof(carried));
            EXPECT_EQ(carried, pointer);
        }
    }
    capture.reset();
    monitor.reset();  // the store and its snapshot go

    EXPECT_TRUE(std::all_of(libraryMemory->begin(), libraryMemory->end(), [](uint8_t byte) { return byte == 0xA5; }));
    uintptr_t inLibrary = 0;
    std::memcpy(&inLibrary, library->libraryBlock().data() + 5768, sizeof(inLibrary));
    EXPECT_EQ(inLibrary, pointer) << "the library's own block is only read";
    libraryMemory.reset();  // freed once, by its owner
}

// The program's library: the stand-in reads the receiving cards of the file under the root, and
// the capture brings them to the receiver routes.
TEST(RecvDataCaptureStandIn, CardsOfTheFileReachTheReceiverRoutes)
{
    TempRoot root(true);
    const fs::path file = CPlatformPaths::rootPath(CKVODeviceLibrary::kCardsFile);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"ports":[{"boardId":4106,"boardType":32,"interfaceId":3,
                                         "receivers":[{"model":11},{"model":12}]}]})";
    CKVODevicePlatform::setLibrary(nullptr);
    RecvDataCaptureThread::setDetectBoardAgainFlag(true);
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    MonitorHttpRouteMap routes;
    monitor->getHttpApiPostInterfaces(routes);
    auto capture = std::make_unique<RecvDataCaptureThread>(monitor->getMonitorDataCaptureManager());
    capture->startThread();

    httplib::Response response;
    EXPECT_TRUE(eventually([&] {
        httplib::Request request;
        request.body = R"({"boardId":4106,"boardType":32,"interfaceId":3,"startRecvIndex":0,"endRecvIndex":127})";
        response = httplib::Response();
        routes.at("/monitor/receiver/model")(request, response);
        return response.body.find(R"("model":12)") != std::string::npos;
    }));
    capture->stopThread();
    EXPECT_EQ(response.body,
              R"({"ret":0,"message":"success","recvData":[{"recvIndex":0,"model":11},{"recvIndex":1,"model":12}]})");
}
