// Quick files of a screen: writes create, resize and fill the file within its size, CRC checks
// record their outcome until the next change, a delete takes the whole folder, and a write whose
// claimed length no frame could carry is refused without sizing anything from it.
#include "core/interface/CObjectFactory.h"
#include "module/progress/CQuickFile.h"
#include "runtime/app/CCenterManager.h"
#include "support/ScreenTestKit.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

void operate(EQuickFileOp op, const Bytes& data, uint8_t screen = kScreen)
{
    tagUQuickFileFeature feature{};
    feature[0] = screen;
    CQuickFileOpProcess(QuickFileType_OgComplexLayout, feature, op, data, 1, tagSInterface{}, nullptr)
        .updateProcessInfo();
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
        path = fs::path(screen->getSaveDir()) / "quickFile" / "complexLayout.bin";
        fs::remove_all(path.parent_path());
    }
    std::shared_ptr<COutputGroup> screen;
    fs::path path;
};

}  // namespace

TEST_F(QuickFile, WritesCreateResizeAndStayWithinTheFileSize)
{
    operate(QuickFileOp_Write, record(4, 3, 16, {1, 2, 3}));
    Bytes expected(16, 0);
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
    // Data shorter than the length is refused too.
    operate(QuickFileOp_Write, record(0, 3, 16, {6}));
    EXPECT_EQ(contents(path), expected);

    // Another file size cuts the file before the range is written.
    operate(QuickFileOp_Write, record(0, 1, 6, {0xAA}));
    EXPECT_EQ(contents(path), (Bytes{0xAA, 0, 0, 0, 1, 2}));

    // A screen id without a live screen names no file.
    operate(QuickFileOp_Write, record(0, 1, 1, {0xBB}), 200);
    EXPECT_EQ(contents(path), (Bytes{0xAA, 0, 0, 0, 1, 2}));
}

TEST_F(QuickFile, CrcStateHoldsUntilTheNextChangeAndDeleteTakesTheFolder)
{
    operate(QuickFileOp_Write, record(0, 4, 4, {'1', '2', '3', '4'}));
    const std::string file = path.string();
    // The CRC-32 of "1234".
    operate(QuickFileOp_Crc, record(0, 4, 0x9BE3E0A3));
    EXPECT_EQ(CQuickFileOp::crcState(file), CQuickFileOp::CrcState_Matched);
    operate(QuickFileOp_Crc, record(0, 4, 0x9BE3E0A4));
    EXPECT_EQ(CQuickFileOp::crcState(file), CQuickFileOp::CrcState_Mismatched);
    operate(QuickFileOp_Crc, record(1, 4, 0));
    EXPECT_EQ(CQuickFileOp::crcState(file), CQuickFileOp::CrcState_Mismatched)
        << "an out-of-range check records nothing";
    EXPECT_EQ(contents(path), (Bytes{'1', '2', '3', '4'}));

    operate(QuickFileOp_Write, record(0, 1, 4, {'0'}));
    EXPECT_EQ(CQuickFileOp::crcState(file), CQuickFileOp::CrcState_None);

    operate(QuickFileOp_Crc, record(0, 4, 0));
    std::ofstream(path.parent_path() / "other.bin") << "x";
    operate(QuickFileOp_Delete, record(0, 0, 0));
    EXPECT_FALSE(fs::exists(path.parent_path()));
    EXPECT_EQ(CQuickFileOp::crcState(file), CQuickFileOp::CrcState_None);
}

TEST_F(QuickFile, WriteRequestsZeroFillShortFramesButNotBeyondAnyFrame)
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
        for (int i = 0; i < 300 && contents(path) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return contents(path) == expected;
    };
    // Four bytes claimed, two carried: the other two are written as zero.
    send(record(0, 4, 6, {9, 9}));
    EXPECT_TRUE(waitForFile({9, 9, 0, 0, 0, 0}));
    // A length no host frame can carry is refused, not zero-filled; the next write still lands.
    send(record(0, 0xFFFFFFF0, 0xFFFFFFF0, {7}));
    send(record(5, 1, 6, {5}));
    EXPECT_TRUE(waitForFile({9, 9, 0, 0, 0, 5}));
    EXPECT_EQ(fs::file_size(path), 6u);
}
