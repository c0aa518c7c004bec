// Quick files of a screen: writes create, resize and fill the file within its size, reads answer a
// range up to the size, CRC checks record their outcome until the next change (answer 0x008d), a
// delete takes the whole folder, readers share a file while a writer waits, and nothing is sized
// from a claimed length or file size.
#include "core/interface/CObjectFactory.h"
#include "module/progress/CDetect008d.h"
#include "module/progress/CQuickFile.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "support/Eventually.h"
#include "support/FakeAnswerRoad.h"
#include "support/LittleEndianBytes.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

using namespace hostframe_test;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kScreen = 9;

Bytes record(uint32_t start, uint32_t length, uint32_t third, const Bytes& data = {}, uint8_t type = 0)
{
    Bytes b(36, 0);
    b[0] = type;
    b[1] = kScreen;
    for (int i = 0; i < 4; ++i) {
        b[24 + i] = uint8_t(start >> (8 * i));
        b[28 + i] = uint8_t(length >> (8 * i));
        b[32 + i] = uint8_t(third >> (8 * i));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::shared_ptr<CQuickFileOpProcess> operation(EQuickFileOp op, const Bytes& data, uint8_t screen = kScreen,
                                               uint16_t cmdId = 1)
{
    tagUQuickFileFeature feature{};
    feature[0] = screen;
    return std::make_shared<CQuickFileOpProcess>(QuickFileType_OgComplexLayout, feature, op, Bytes(data), cmdId,
                                                 tagSInterface{}, nullptr);
}

// Runs the operation on the calling thread; it is done when it returns unless its file was in use.
void operate(EQuickFileOp op, const Bytes& data, uint8_t screen = kScreen, uint16_t cmdId = 1)
{
    operation(op, data, screen, cmdId)->updateProcessInfo();
}

uint8_t crcState(const fs::path& file)
{
    return CQuickFileOp::getInstance()->getFileCrcInfo(file.string());
}

// Answer 0x008d for a query of `type` and `screen`.
Bytes state008d(uint8_t type, uint8_t screen)
{
    Bytes payload(34, 0);
    payload[18] = type;
    payload[19] = screen;
    payload[20] = 0x5A;
    SDetect query(payload.data(), payload.size());
    CDetect008d detect;
    detect.setDetectData(&query);
    Bytes buffer(64, 0);
    detect.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(detect.doDetect());
    detect.setAnswerData(nullptr, 0);
    return buffer;
}

Bytes contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class QuickFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCenterManager::getInstance();
        screen = screenkit::listedScreen(SScreenGroupId(kScreen));
        // Listing the screen anew deleted the previous test's screen of that id, which clears its
        // quick files on the pool: that delete ends before the folder is emptied and used here.
        const ThreadPool& pool = CCenterManager::getInstance()->getWorkerManager()->getThreadPool();
        ASSERT_TRUE(eventually([&] { return pool.inHand() == 0; }, std::chrono::seconds(30)));
        path = fs::path(screen->getSaveDir()) / "quickFile" / "complexLayout.bin";
        fs::remove_all(path.parent_path());
        CQuickFileOpProcess::setAnswerRoadForTesting(&road);
    }
    void TearDown() override { CQuickFileOpProcess::setAnswerRoadForTesting(nullptr); }
    // The read answers of command id 1, each whole.
    std::vector<Bytes> answers()
    {
        std::vector<std::string> faults;
        std::map<uint16_t, std::vector<Bytes>> all = road.answers(&faults);
        EXPECT_TRUE(faults.empty()) << faults.front();
        return all[1];
    }
    answerroad::FakeAnswerRoad road;
    std::shared_ptr<COutputGroup> screen;
    fs::path path;
};

}  // namespace

TEST_F(QuickFile, WritesCreateResizeAndStayWithinTheFileSize)
{
    // A new file: folder and file made, the size taken, zeros but the range.
    operate(QuickFileOp_Write, record(100, 3, 200, {1, 2, 3}));
    Bytes expected(200, 0);
    expected[100] = 1;
    expected[101] = 2;
    expected[102] = 3;
    ASSERT_EQ(contents(path), expected);

    expected.resize(16);
    operate(QuickFileOp_Write, record(4, 3, 16, {1, 2, 3}));
    expected[4] = 1;
    expected[5] = 2;
    expected[6] = 3;
    ASSERT_EQ(contents(path), expected);

    // Start + length equal to the file size is accepted, one byte more is refused.
    operate(QuickFileOp_Write, record(13, 3, 16, {7, 8, 9}));
    expected[13] = 7;
    expected[14] = 8;
    expected[15] = 9;
    EXPECT_EQ(contents(path), expected);
    operate(QuickFileOp_Write, record(14, 3, 16, {5, 5, 5}));
    EXPECT_EQ(contents(path), expected);
    // A range beyond 32 bits is out of range, not wrapped round to the start.
    operate(QuickFileOp_Write, record(0xFFFFFFFF, 2, 16, {6, 6}));
    EXPECT_EQ(contents(path), expected);
    // Data shorter than the length is refused too, and so is a size beyond the quick files' bound.
    operate(QuickFileOp_Write, record(0, 3, 16, {6}));
    EXPECT_EQ(contents(path), expected);
    operate(QuickFileOp_Write, record(0, 1, uint32_t(CQuickFileOpProcess::kMaxFileSize + 1), {6}));
    EXPECT_EQ(contents(path), expected);

    // Another file size cuts the file before the range is written.
    operate(QuickFileOp_Write, record(0, 1, 6, {0xAA}));
    EXPECT_EQ(contents(path), (Bytes{0xAA, 0, 0, 0, 1, 2}));

    // A screen id without a live screen names no file.
    operate(QuickFileOp_Write, record(0, 1, 1, {0xBB}), 200);
    EXPECT_EQ(contents(path), (Bytes{0xAA, 0, 0, 0, 1, 2}));
}

TEST_F(QuickFile, ReadsAnswerTheRangeWithItsCrcUpToTheSize)
{
    operate(QuickFileOp_Write, record(0, 4, 4, {'1', '2', '3', '4'}));
    operate(QuickFileOp_Read, record(1, 3, 0));
    operate(QuickFileOp_Read, record(2, 3, 0));
    operate(QuickFileOp_Read, record(0, 0xFFFFFFFF, 0));
    const std::vector<Bytes> all = answers();
    ASSERT_EQ(all.size(), 1u) << "only the range within the size is answered";
    const Bytes& answer = all[0];
    ASSERT_EQ(answer.size(), 43u);
    EXPECT_EQ(answer[0], 0);
    EXPECT_EQ(answer[1], kScreen);
    EXPECT_EQ(lebytes::le(answer, 24, 4), 4u);
    EXPECT_EQ(lebytes::le(answer, 28, 4), 1u);
    EXPECT_EQ(lebytes::le(answer, 32, 4), 3u);
    // The CRC-32 of "234".
    EXPECT_EQ(lebytes::le(answer, 36, 4), 0x0D717969u);
    EXPECT_EQ(Bytes(answer.begin() + 40, answer.end()), (Bytes{'2', '3', '4'}));
}

TEST_F(QuickFile, CrcStateHoldsUntilTheNextChangeAndDeleteTakesTheFolder)
{
    EXPECT_EQ(state008d(0, kScreen),
              (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0x8D, 0, 39, 0, 0, kScreen, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0,    0,    0,    0,    0,    0, 0,  0, 0, 0,       0,    0, 0, 0, 0, 0, 0, 0, 0}));
    operate(QuickFileOp_Write, record(0, 4, 4, {'1', '2', '3', '4'}));
    // The CRC-32 of "1234".
    operate(QuickFileOp_Crc, record(0, 4, 0x9BE3E0A3));
    EXPECT_EQ(crcState(path), QuickFileCrc_Matched);
    Bytes state = state008d(0, kScreen);
    EXPECT_EQ(Bytes(state.begin() + 32, state.end()), (Bytes{1, 0, 3, 4, 0, 0, 0}));
    operate(QuickFileOp_Crc, record(0, 4, 0x9BE3E0A4));
    EXPECT_EQ(crcState(path), QuickFileCrc_Mismatched);
    EXPECT_EQ(state008d(0, kScreen)[34], 1);
    operate(QuickFileOp_Crc, record(1, 4, 0));
    EXPECT_EQ(crcState(path), QuickFileCrc_Mismatched) << "an out-of-range check records nothing";
    EXPECT_EQ(contents(path), (Bytes{'1', '2', '3', '4'}));

    operate(QuickFileOp_Write, record(0, 1, 4, {'0'}));
    EXPECT_EQ(crcState(path), QuickFileCrc_None);
    EXPECT_EQ(state008d(0, kScreen)[34], 0);

    operate(QuickFileOp_Crc, record(0, 4, 0));
    std::ofstream(path.parent_path() / "other.bin") << "x";
    operate(QuickFileOp_Delete, record(0, 0, 0));
    EXPECT_FALSE(fs::exists(path.parent_path()));
    EXPECT_EQ(crcState(path), QuickFileCrc_None);
    EXPECT_EQ(state008d(0, kScreen)[32], 0);

    // No screen of that id, or a type without files: nothing exists, the feature is echoed.
    LogCapture log;
    state = state008d(0, 200);
    EXPECT_EQ(state[9], 200);
    EXPECT_EQ(state[32], 0);
    EXPECT_EQ(state008d(1, kScreen)[8], 1);
    EXPECT_EQ(log.count(spdlog::level::err, "error parameter exists, file path is empty, fileType ogComplexLayout"),
              1u);
    EXPECT_EQ(log.count(spdlog::level::err, "error parameter exists, file path is empty, fileType undefined"), 1u);
}

TEST_F(QuickFile, ReadersShareAFileAndAWriterWaitsForThemAllWithoutAThread)
{
    operate(QuickFileOp_Write, record(0, 1, 1, {1}));
    const std::shared_ptr<CQuickFileOp> registry = CQuickFileOp::getInstance();
    const std::string file = path.string();
    ASSERT_TRUE(registry->canOpFile(file, QuickFileOp_Read));
    ASSERT_TRUE(registry->canOpFile(file, QuickFileOp_Crc));
    EXPECT_EQ(registry->getFileOpInfo(file), QuickFileOp_Shared);
    EXPECT_EQ(registry->holders(file), 2);
    EXPECT_FALSE(registry->canOpFile(file, QuickFileOp_Write));

    // The write returns at once and waits in the file's queue, not on this thread.
    operate(QuickFileOp_Write, record(0, 1, 1, {2}));
    EXPECT_EQ(registry->waiting(file), 1u);
    EXPECT_EQ(contents(path), Bytes{1}) << "the writer waits while readers hold the file";
    EXPECT_FALSE(registry->canOpFile(file, QuickFileOp_Read)) << "a new reader queues behind the waiting writer";
    registry->opFileSuccess(file);
    EXPECT_EQ(registry->getFileOpInfo(file), QuickFileOp_Shared);
    EXPECT_EQ(contents(path), Bytes{1});
    // The last reader lets go: the write is handed the file and runs on the pool.
    registry->opFileSuccess(file);
    EXPECT_TRUE(eventually([&] { return contents(path) == Bytes{2}; }, std::chrono::seconds(60)));
    EXPECT_TRUE(eventually([&] { return registry->getFileOpInfo(file) == 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(registry->waiting(file), 0u);

    // A writer holds the file alone.
    ASSERT_TRUE(registry->canOpFile(file, QuickFileOp_Write));
    EXPECT_EQ(registry->getFileOpInfo(file), QuickFileOp_Exclusive);
    EXPECT_FALSE(registry->canOpFile(file, QuickFileOp_Read));
    registry->opFileSuccess(file);
}

TEST_F(QuickFile, WaitingOperationsAreBoundedRefusedAsBusyAndRunInTheirOrder)
{
    operate(QuickFileOp_Write, record(0, 1, 1, {0}));
    const std::shared_ptr<CQuickFileOp> registry = CQuickFileOp::getInstance();
    const std::string file = path.string();
    ASSERT_TRUE(registry->canOpFile(file, QuickFileOp_Read));
    // Writes of 1, 2 ... to the file's one byte wait; the one past the bound is refused.
    for (std::size_t i = 1; i <= CQuickFileOp::kMaxWaitingPerFile; ++i) {
        operate(QuickFileOp_Write, record(0, 1, 1, {uint8_t(i)}), kScreen, uint16_t(i));
    }
    operate(QuickFileOp_Write, record(0, 1, 1, {0xEE}), kScreen, 0x77);
    operate(QuickFileOp_Crc, record(0, 1, 0), kScreen, 0x78);
    EXPECT_EQ(registry->waiting(file), CQuickFileOp::kMaxWaitingPerFile);

    // The refusals, 0x00EF of 36 bytes: sequence number at 8, command 0x0008 at 10, the
    // sub-command at 12 (2 write, 3 CRC check), status 13 (busy) at 20.
    const std::vector<Bytes> packets = road.packets();
    ASSERT_EQ(packets.size(), 2u);
    const std::pair<uint16_t, uint8_t> refused[] = {{0x77, 0x02}, {0x78, 0x03}};
    for (std::size_t i = 0; i < 2; ++i) {
        const Bytes& refusal = packets[i];
        ASSERT_EQ(refusal.size(), 36u);
        EXPECT_EQ(lebytes::le(refusal, 0, 2), 0x00EFu);
        EXPECT_EQ(lebytes::le(refusal, 8, 2), refused[i].first);
        EXPECT_EQ(lebytes::le(refusal, 10, 2), 0x0008u);
        EXPECT_EQ(refusal[12], refused[i].second);
        EXPECT_EQ(lebytes::le(refusal, 20, 2), 13u);
    }

    // Each write is handed the file in its turn: the last one queued is the last one written.
    registry->opFileSuccess(file);
    EXPECT_TRUE(eventually([&] { return registry->waiting(file) == 0 && registry->getFileOpInfo(file) == 0; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(contents(path), Bytes{uint8_t(CQuickFileOp::kMaxWaitingPerFile)});
}

TEST_F(QuickFile, ASlowReaderLeavesTheFileFreeAndGetsTheRangeAsItWas)
{
    // Three pieces of answer; the host takes nothing until the write is done.
    constexpr uint32_t kSize = 3U << 20;
    operate(QuickFileOp_Write, record(0, 4, kSize, {1, 2, 3, 4}));
    road.leaveAtOnce = false;
    std::thread reader([] { operate(QuickFileOp_Read, record(0, kSize, 0), kScreen, 1); });
    ASSERT_TRUE(road.waitForPieces(1));
    operate(QuickFileOp_Write, record(0, 4, kSize, {9, 9, 9, 9}), kScreen, 2);
    const Bytes written = contents(path);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{9, 9, 9, 9}))
        << "the write ran while the read's host was still taking its answer";
    std::atomic<bool> reading{true};
    std::thread host([&] {
        while (reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            road.leave();
        }
    });
    reader.join();
    reading = false;
    host.join();

    const std::vector<Bytes> all = answers();
    ASSERT_EQ(all.size(), 1u);
    const Bytes& answer = all[0];
    ASSERT_EQ(answer.size(), kSize + 40u);
    EXPECT_EQ(Bytes(answer.begin() + 40, answer.begin() + 44), (Bytes{1, 2, 3, 4})) << "the range as it was read";
    // The head's CRC-32 is the one of the bytes sent.
    EXPECT_EQ(lebytes::le(answer, 36, 4), crc32(0, answer.data() + 40, kSize));
}

TEST_F(QuickFile, AScreenClearsItsQuickFilesOnThePool)
{
    EXPECT_TRUE(CQuickFile::getAffectedFilesForOg(screen).empty());
    EXPECT_TRUE(CQuickFile::getAffectedFilesForOg(nullptr).empty());
    operate(QuickFileOp_Write, record(0, 1, 1, {1}));
    std::ofstream(path.parent_path() / "second.bin") << "x";
    fs::create_directories(path.parent_path() / "sub");
    const std::vector<CQuickFile> files = CQuickFile::getAffectedFilesForOg(screen);
    ASSERT_EQ(files.size(), 2u) << "sub-folders are skipped";

    screen->clearQuickFile();
    // The deletes run on the pool, which a loaded machine may keep busy for a while.
    for (int i = 0; i < 3000 && fs::exists(path.parent_path()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(QuickFile, WriteRequestsCarryTheBytesReceivedAndNoMore)
{
    auto send = [](const Bytes& payload) {
        SHostFrame f;
        f.cmd = 0x0008;
        f.sub = 0x02;
        f.payload = payload;
        auto frame = CObjectFactory::createSharedPtrObject<CBaseFrame>("CHostToArmFrame000802");
        ASSERT_NE(frame, nullptr);
        frame->setFrameWrapper(makeFrame(f.bytes()));
        EXPECT_TRUE(frame->process().empty());
    };
    auto waitForFile = [this](const Bytes& expected) {
        for (int i = 0; i < 3000 && contents(path) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return contents(path) == expected;
    };
    send(record(0, 2, 6, {9, 9}));
    EXPECT_TRUE(waitForFile({9, 9, 0, 0, 0, 0}));
    // Four bytes claimed, two carried: refused, not filled with zeros; so is a length no frame
    // carries. The next write still lands.
    send(record(0, 4, 6, {7, 7}));
    send(record(0, 0xFFFFFFF0, 0xFFFFFFF0, {7}));
    send(record(5, 1, 6, {5}));
    EXPECT_TRUE(waitForFile({9, 9, 0, 0, 0, 5}));
    EXPECT_EQ(fs::file_size(path), 6u);
}

TEST_F(QuickFile, ReadsOfLargeFilesHoldAboutAPieceEachAndComeWhole)
{
    // Four readers of a 24-MiB file at once, whose hosts take a piece every few milliseconds: whole
    // answers would be 96 MiB, paced ones hold about a piece each.
    constexpr uint32_t kSize = 24U << 20;
    operate(QuickFileOp_Write, record(0, 1, kSize, {1}));
    ASSERT_EQ(fs::file_size(path), kSize);
    road.leaveAtOnce = false;
    std::atomic<bool> reading{true};
    std::thread hosts([&] {
        while (reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            road.leave();
        }
    });
    std::vector<std::thread> readers;
    for (uint16_t id = 1; id <= 4; ++id) {
        readers.emplace_back([id] { operate(QuickFileOp_Read, record(0, kSize, 0), kScreen, id); });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    reading = false;
    hosts.join();

    std::vector<std::string> faults;
    const std::map<uint16_t, std::vector<Bytes>> all = road.answers(&faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
    for (uint16_t id = 1; id <= 4; ++id) {
        ASSERT_EQ(all.count(id), 1u) << id;
        ASSERT_EQ(all.at(id).size(), 1u) << id;
        const Bytes& answer = all.at(id)[0];
        ASSERT_EQ(answer.size(), kSize + 40u) << "the range and its 40-byte head";
        EXPECT_EQ(lebytes::le(answer, 32, 4), kSize);
        EXPECT_EQ(answer[40], 1);
        EXPECT_EQ(std::count(answer.begin() + 41, answer.end(), 0), std::ptrdiff_t(kSize - 1));
    }
    // Each read holds at most one piece on the road (1,047,200 bytes of the answer in 748 packets
    // of 26 + 1,400 bytes), never its whole answer.
    EXPECT_LE(road.mostHeldBytes(), 4 * 748 * (26 + 1400));
}

TEST_F(QuickFile, AReadBeyondThoseSendingIsRefusedAsBusyBeforeAnyByte)
{
    constexpr uint32_t kSize = 4U << 20;
    operate(QuickFileOp_Write, record(0, 1, kSize, {1}));
    // The hosts take nothing until every reader has queued its first piece.
    road.leaveAtOnce = false;
    std::vector<std::thread> readers;
    for (uint16_t id = 1; id <= CQuickFileOpProcess::kMaxReadsAtOnce; ++id) {
        readers.emplace_back([id] { operate(QuickFileOp_Read, record(0, kSize, 0), kScreen, id); });
    }
    ASSERT_TRUE(road.waitForPieces(CQuickFileOpProcess::kMaxReadsAtOnce));
    operate(QuickFileOp_Read, record(0, kSize, 0), kScreen, 0x77);
    std::atomic<bool> reading{true};
    std::thread hosts([&] {
        while (reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            road.leave();
        }
    });
    for (std::thread& reader : readers) {
        reader.join();
    }
    reading = false;
    hosts.join();

    // The refusal, 0x00EF of 36 bytes: sequence number at 8, command 0x0008 at 10, sub-command 4 at
    // 12, status 13 (busy) at 20; and no packet of an answer for that request.
    std::vector<Bytes> refusals;
    for (const Bytes& packet : road.packets()) {
        if (lebytes::le(packet, 0, 2) == 0x00EF) {
            refusals.push_back(packet);
        } else {
            EXPECT_NE(lebytes::le(packet, 16, 2), 0x77u) << "no byte of the refused answer";
        }
    }
    ASSERT_EQ(refusals.size(), 1u);
    const Bytes& refusal = refusals[0];
    ASSERT_EQ(refusal.size(), 36u);
    EXPECT_EQ(lebytes::le(refusal, 3, 2), 36u);
    EXPECT_EQ(lebytes::le(refusal, 8, 2), 0x77u);
    EXPECT_EQ(lebytes::le(refusal, 10, 2), 0x0008u);
    EXPECT_EQ(refusal[12], 0x04);
    EXPECT_EQ(lebytes::le(refusal, 20, 2), 13u);
    const std::map<uint16_t, std::vector<Bytes>> all = road.answers();
    for (uint16_t id = 1; id <= CQuickFileOpProcess::kMaxReadsAtOnce; ++id) {
        ASSERT_EQ(all.count(id), 1u) << id;
        EXPECT_EQ(all.at(id).at(0).size(), kSize + 40u) << id;
    }
    EXPECT_EQ(all.count(0x77), 0u);
}
