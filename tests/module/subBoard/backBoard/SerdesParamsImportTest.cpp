// The back board's serdes parameter image: the import's refusals and flash frames, the awaited
// flash check, the read-back command, the joining of the flash's 0x9E answers and answer 0x01D1.
#include "core/interface/CObjectFactory.h"
#include "core/interface/SDetect.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/backBoard/CFpgaToArmFrame9e.h"
#include "module/subBoard/backBoard/CSerdesParamsImport.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "support/ChipRecord.h"
#include "tests/core/parser/HostFrameTestSupport.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using hostframe_test::le16;
using hostframe_test::le32;
using hostframe_test::LogCapture;

constexpr uint8_t kAnswerWanted = 0x04;

uint8_t deviceId()
{
    return static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson());
}

uint8_t pcbId()
{
    return static_cast<uint8_t>(CDifferenceTypeFactory::getInstance()->getBackActualPCBId_int());
}

void putCrc(Bytes& image)
{
    const auto crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), image.data(), uInt(image.size() - 4)));
    for (std::size_t i = 0; i < 4; ++i) {
        image[image.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// An image of `blocks` parameter blocks for this processor and back board, every opaque byte a
// pattern, with a matching CRC.
Bytes image(uint8_t blocks, uint8_t seed = 1)
{
    Bytes bytes(512 * std::size_t{blocks} + 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    bytes[9] = deviceId();
    bytes[12] = pcbId();
    bytes[16] = blocks;
    bytes[17] = 0x00;
    bytes[18] = 0x02;
    putCrc(bytes);
    return bytes;
}

std::shared_ptr<SFrameWrapper> hostRequest(uint8_t sub, const Bytes& payload, uint8_t flags, uint16_t sn)
{
    hostframe_test::SHostFrame request;
    request.cmd = 0x2003;
    request.sub = sub;
    request.flags = flags;
    request.sn = sn;
    request.payload = payload;
    return hostframe_test::makeFrame(request.bytes());
}

CBaseFrame::FrameList run(const std::string& name, const std::shared_ptr<SFrameWrapper>& request)
{
    auto handler = CObjectFactory::createSharedPtrObject<CBaseFrame>(name);
    EXPECT_NE(handler, nullptr) << name;
    if (!handler) {
        return {};
    }
    handler->setFrameWrapper(request);
    return handler->process();
}

CBaseFrame::FrameList import(const Bytes& payload, uint8_t flags = kAnswerWanted, uint16_t sn = 0x55)
{
    return run("CHostToArmFrame200300", hostRequest(0x00, payload, flags, sn));
}

// (status, sequence number) of a standard answer.
std::pair<int, int> statusOf(const SFrameWrapper& answer)
{
    const Bytes a = hostframe_test::frameBytes(answer);
    EXPECT_EQ(le16(a, 0), 0x00EF);
    EXPECT_EQ(le16(a, 10), 0x2003);
    return {le16(a, 20), le16(a, 8)};
}

// One flash frame as the FPGA engine queued it: (wire operation, address, length, data).
struct SFlashOp {
    uint8_t operation;
    uint32_t address;
    uint32_t length;
    Bytes data;
    uint8_t interval;
    friend bool operator==(const SFlashOp&, const SFlashOp&) = default;
};

std::ostream& operator<<(std::ostream& os, const SFlashOp& op)
{
    return os << "op " << int(op.operation) << " at " << op.address << " len " << op.length << " data "
              << op.data.size() << " interval " << int(op.interval);
}

SFlashOp flashOp(const Bytes& frame)
{
    EXPECT_GE(frame.size(), 60u);
    EXPECT_EQ(frame[16], 0x9E);
    EXPECT_EQ(frame[6], 0xF1);
    EXPECT_EQ(frame[18], 2);
    const std::size_t count = le16(frame, 58);
    return {frame[17], le32(frame, 22), le32(frame, 38), Bytes(frame.begin() + 60, frame.begin() + 60 + count),
            frame[3]};
}

// A read answer of the flash: `data` behind the 8-byte sub-header.
std::shared_ptr<SFrameWrapper> flashAnswer(uint8_t operation, const Bytes& data, int subCommandLength = -1)
{
    Bytes frame(68 + data.size(), 0);
    frame[0] = 1;
    frame[6] = 0xF1;
    frame[16] = 0x9E;
    frame[17] = operation;
    const auto length = static_cast<uint16_t>(subCommandLength >= 0 ? subCommandLength : int(8 + data.size()));
    frame[58] = static_cast<uint8_t>(length);
    frame[59] = static_cast<uint8_t>(length >> 8);
    std::copy(data.begin(), data.end(), frame.begin() + 68);
    return hostframe_test::makeFrame(frame, FrameChannelType_FTA_LAN);
}

// Hands one answer to the handler as the FPGA parser does.
void deliver(CFpgaToArmFrame9e& handler, const std::shared_ptr<SFrameWrapper>& frame)
{
    handler.setFrameWrapper(frame);
    if (handler.isReady() && handler.isComplete()) {
        handler.process();
    }
}

Bytes answer01d1(std::size_t capacity)
{
    CDetect01d1 answer;
    Bytes buffer(capacity, 0);
    SDetect detect;
    answer.setDetectData(&detect);
    answer.setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(answer.doDetect());
    return buffer;
}

class SerdesParams : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        CSerdesFlashCheck::setSenderForTesting([this](const CSerdesFlashCheck::Answer& answer) {
            std::lock_guard lock(m_sentMutex);
            m_sent.push_back(answer);
        });
        // Asked at once and often; the verdict may take as long as a loaded machine needs.
        timing(std::chrono::seconds(60));
    }
    void TearDown() override
    {
        // No check of one test may answer in the next.
        CSerdesFlashCheck::instance().fail("end of the test");
        CSerdesFlashCheck::setSenderForTesting(nullptr);
        CSerdesFlashCheck::setTimingForTesting(std::nullopt);
        FrameModelTest::TearDown();
    }
    static void timing(std::chrono::milliseconds timeout)
    {
        CSerdesFlashCheck::setTimingForTesting(
            CSerdesFlashCheck::STiming{std::chrono::milliseconds(0), std::chrono::milliseconds(2), timeout});
    }
    std::vector<std::shared_ptr<SFrameWrapper>> sent()
    {
        std::lock_guard lock(m_sentMutex);
        return m_sent;
    }
    void forgetSent()
    {
        std::lock_guard lock(m_sentMutex);
        m_sent.clear();
    }
    bool answered(std::size_t count)
    {
        return eventually([&] { return sent().size() >= count; }, std::chrono::seconds(30));
    }
    std::vector<SFlashOp> flashOps()
    {
        std::vector<SFlashOp> ops;
        for (const auto& frame : out.queued) {
            ops.push_back(flashOp(lanFrame(*frame)));
        }
        return ops;
    }
    // What the board's information says of its first FPGA chip: bit 2 check done, bit 0 check
    // succeeded (the chip record's upgrade flags, as for a card's firmware check).
    static void report(CBackBoardSimulator* board, uint8_t flags)
    {
        tagSEachFpgaVersion version;
        version.chipType = BoardChipType_FPGA;
        version.allChipIdx = 0;
        version.sameTypeChipIdx = 0;
        version.majorVersion = 1;
        version.upgradeStatus = flags;
        version.updated = 1;
        board->UpdateChipVersionInfo(version);
    }
    static uint8_t reportedFlags(CBackBoardSimulator* board)
    {
        return chipRecord(*board, SAllChipIdx(0))->upgradeStatus;
    }

    std::mutex m_sentMutex;
    std::vector<std::shared_ptr<SFrameWrapper>> m_sent;
};

}  // namespace

TEST_F(SerdesParams, RefusedImagesAreAnsweredWithTheirReasonAndNothingReachesTheFlash)
{
    ASSERT_NE(backBoard(), nullptr);
    struct SCase {
        const char* what;
        std::function<Bytes()> payload;
        int status;
    };
    const SCase cases[] = {
        {"another product",
         [] {
             Bytes b = image(4);
             b[9] = static_cast<uint8_t>(deviceId() + 1);
             putCrc(b);
             return b;
         },
         5},
        {"another back board",
         [] {
             Bytes b = image(4);
             b[12] = static_cast<uint8_t>(pcbId() + 1);
             putCrc(b);
             return b;
         },
         6},
        {"three blocks", [] { return image(3); }, 10},
        {"five blocks", [] { return image(5); }, 10},
        {"no blocks", [] { return image(0); }, 10},
        {"a damaged block",
         [] {
             Bytes b = image(4);
             b[1000] ^= 0x01;
             return b;
         },
         2},
        // Missing bytes read as zero, and so no longer match the CRC.
        {"a short payload",
         [] {
             Bytes b = image(4);
             b.resize(2000);
             return b;
         },
         2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const auto answers = import(c.payload());
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(statusOf(*answers.front()), std::make_pair(c.status, 0x55));
        EXPECT_TRUE(out.queued.empty());
        EXPECT_FALSE(CSerdesFlashCheck::instance().waiting());
        if (c.status == 2) {
            EXPECT_EQ(log.count(spdlog::level::err, "CHostToArmFrame200300::localProcess "), 1u);
        }
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(SerdesParams, AnImageIsErasedWrittenInPiecesAndCheckedThenAnsweredByTheCheck)
{
    ASSERT_NE(backBoard(), nullptr);
    const Bytes written = image(4);
    LogCapture log;
    EXPECT_TRUE(import(written).empty());

    std::vector<SFlashOp> expected = {{17, 0, 4096, {}, 0}};
    for (uint32_t at = 0; at < 2560; at += 256) {
        Bytes data(8, 0);
        data.insert(data.end(), written.begin() + at, written.begin() + at + 256);
        expected.push_back({6, at, 256, data, 5});
    }
    Bytes crc(written.end() - 4, written.end());
    crc.resize(8, 0);
    expected.push_back({9, 0, 2560, crc, 5});
    EXPECT_EQ(flashOps(), expected);
    EXPECT_EQ(log.count("tarvik CHostToArmFrame200300::localProcess header.paramBlockCnt4 rcvData2560"), 1u);
    EXPECT_EQ(log.count("CHostToArmFrame200300 remainDataLen2560"), 1u);
    EXPECT_EQ(log.count("CHostToArmFrame200300 remainDataLen"), 10u);

    // Nothing is answered until the board gives its verdict; an import changes no stored image.
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(CSerdesFlashCheck::instance().waiting());
    EXPECT_TRUE(backBoard()->getSerdesParams().empty());
}

TEST_F(SerdesParams, TheCheckTheBoardReportsDecidesTheAnswer)
{
    CBackBoardSimulator* back = backBoard();
    ASSERT_NE(back, nullptr);
    CFpgaToArmFrame9e handler("CFpgaToArmFrame9e");
    struct Case {
        const char* what;
        uint8_t flags;
        int status;
    };
    for (const Case& c : {Case{"check passed", 0x05, 0}, Case{"CRC mismatch", 0x04, 2}}) {
        SCOPED_TRACE(c.what);
        forgetSent();
        // The flags of an earlier check are no verdict for this one: the import clears them.
        report(back, 0x05);
        EXPECT_TRUE(import(image(4), kAnswerWanted, 0x77).empty());
        EXPECT_EQ(reportedFlags(back), 0);
        // A 0x9E answer is no verdict.
        deliver(handler, flashAnswer(9, {1}));
        EXPECT_TRUE(CSerdesFlashCheck::instance().waiting());
        report(back, c.flags);
        ASSERT_TRUE(answered(1));
        EXPECT_EQ(statusOf(*sent().front()), std::make_pair(c.status, 0x77));
        EXPECT_FALSE(CSerdesFlashCheck::instance().waiting());
    }
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(SerdesParams, AMissingVerdictHasAStatusOfItsOwn)
{
    CBackBoardSimulator* back = backBoard();
    ASSERT_NE(back, nullptr);
    // No report in time: 258, not the 2 of a CRC mismatch.
    timing(std::chrono::milliseconds(30));
    EXPECT_TRUE(import(image(4), kAnswerWanted, 1).empty());
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(statusOf(*sent().front()), std::make_pair(258, 1));
    EXPECT_FALSE(CSerdesFlashCheck::instance().waiting());

    // A newer import leaves the older check without verdict at once; the newer one waits on.
    timing(std::chrono::seconds(60));
    forgetSent();
    EXPECT_TRUE(import(image(4), kAnswerWanted, 2).empty());
    EXPECT_TRUE(import(image(4), kAnswerWanted, 3).empty());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(statusOf(*sent().front()), std::make_pair(258, 2));
    report(back, 0x05);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(statusOf(*sent().back()), std::make_pair(0, 3));

    // A host that asked for no answer gets none, whatever the verdict.
    forgetSent();
    EXPECT_TRUE(import(image(4), 0).empty());
    EXPECT_TRUE(CSerdesFlashCheck::instance().waiting());
    report(back, 0x05);
    EXPECT_TRUE(eventually([] { return !CSerdesFlashCheck::instance().waiting(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(sent().empty());
}

TEST_F(SerdesParams, WithoutABackBoardTheImportSendsNothingAndFailsAtOnce)
{
    EXPECT_TRUE(import(image(4)).empty());
    EXPECT_TRUE(out.queued.empty());
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(statusOf(*sent().front()).first, 258);
    EXPECT_FALSE(CSerdesFlashCheck::instance().waiting());
    // The read-back has nothing to read either.
    EXPECT_TRUE(run("CHostToArmFrame200301", hostRequest(0x01, {}, kAnswerWanted, 1)).empty());
    EXPECT_TRUE(out.queued.empty());
}

TEST_F(SerdesParams, ReadBackAsksForTheImageInThreeReadsAndAnswersNothing)
{
    ASSERT_NE(backBoard(), nullptr);
    EXPECT_TRUE(run("CHostToArmFrame200301", hostRequest(0x01, {}, kAnswerWanted, 1)).empty());
    const Bytes lead(8, 0);
    EXPECT_EQ(flashOps(),
              (std::vector<SFlashOp>{{7, 0, 1024, lead, 3}, {7, 1024, 1024, lead, 3}, {7, 2048, 512, lead, 3}}));
}

TEST_F(SerdesParams, ReadPiecesAreJoinedStampedAndStoredOnceTheImageIsWhole)
{
    CBackBoardSimulator* board = backBoard();
    ASSERT_NE(board, nullptr);
    // What the flash holds: foreign ids, another block count and size, a stale CRC.
    Bytes flash = image(4, 9);
    flash[9] = static_cast<uint8_t>(deviceId() + 3);
    flash[12] = static_cast<uint8_t>(pcbId() + 3);
    flash[16] = 7;
    flash[17] = 0x34;
    flash[18] = 0x12;
    flash[2559] ^= 0xFF;

    CFpgaToArmFrame9e handler("CFpgaToArmFrame9e");
    LogCapture log;
    deliver(handler, flashAnswer(7, Bytes(flash.begin(), flash.begin() + 1024)));
    deliver(handler, flashAnswer(7, Bytes(flash.begin() + 1024, flash.begin() + 2048)));
    EXPECT_TRUE(board->getSerdesParams().empty());
    deliver(handler, flashAnswer(7, Bytes(flash.begin() + 2048, flash.end())));

    Bytes expected = flash;
    expected[9] = deviceId();
    expected[12] = pcbId();
    expected[16] = 4;
    expected[17] = 0x00;
    expected[18] = 0x02;
    putCrc(expected);
    EXPECT_EQ(board->getSerdesParams(), expected);
    EXPECT_EQ(handler.collected(), 0u);
    EXPECT_EQ(log.count("CFpgaToArmFrame9e::process end2560"), 1u);
    EXPECT_EQ(log.count("CFpgaToArmFrame9e cmdType158 subCmdType7 pHeader->subCmdLen1032"), 1u + 2u + 2u);

    // A stray piece afterwards starts a new collection and stores nothing.
    deliver(handler, flashAnswer(7, Bytes(1024, 0xAA)));
    EXPECT_EQ(handler.collected(), 1u);
    EXPECT_EQ(board->getSerdesParams(), expected);
}

TEST_F(SerdesParams, PiecesThatCannotFormTheImageAreRefusedOrDropped)
{
    CBackBoardSimulator* board = backBoard();
    ASSERT_NE(board, nullptr);
    CFpgaToArmFrame9e handler("CFpgaToArmFrame9e");
    {
        // 315 bytes are too short to be a piece; 316 are taken.
        LogCapture log;
        deliver(handler, flashAnswer(7, Bytes(315 - 68, 1)));
        EXPECT_EQ(handler.collected(), 0u);
        EXPECT_EQ(log.count(spdlog::level::err, "CFpgaToArmFrame9e bufferSize error, fw->bufferSize = 315"), 1u);
        deliver(handler, flashAnswer(7, Bytes(316 - 68, 1)));
        EXPECT_EQ(handler.collected(), 1u);
    }
    {
        // More than the image: every piece is dropped, nothing stored.
        LogCapture log;
        deliver(handler, flashAnswer(7, Bytes(1024, 1)));
        deliver(handler, flashAnswer(7, Bytes(1024, 1)));
        deliver(handler, flashAnswer(7, Bytes(1024, 1)));
        EXPECT_EQ(handler.collected(), 0u);
        EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:"), 1u);
    }
    {
        // A piece claiming more data than it carries, or less than its sub-header, is no piece:
        // the collection starts again rather than waiting on it for good.
        for (const int claimed : {8 + 1025, 7}) {
            SCOPED_TRACE(claimed);
            LogCapture log;
            deliver(handler, flashAnswer(7, Bytes(1024, 1), claimed));
            EXPECT_EQ(handler.collected(), 0u);
            EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:"), 1u);
        }
    }
    EXPECT_TRUE(board->getSerdesParams().empty());
}

TEST_F(SerdesParams, Answer01d1CarriesTheStoredImageWhenItFits)
{
    // No back board, and a back board before any read: the header alone.
    const Bytes header = {0xAB, 0xAB, 0xAB, 0xAB, 0xD1, 0x01, 8, 0};
    EXPECT_EQ(answer01d1(65000), header);
    CBackBoardSimulator* board = backBoard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(answer01d1(65000), header);

    const Bytes stored = image(4);
    board->setSerdesParams(stored);
    Bytes expected = {0xAB, 0xAB, 0xAB, 0xAB, 0xD1, 0x01, 0x08, 0x0A};
    expected.insert(expected.end(), stored.begin(), stored.end());
    EXPECT_EQ(answer01d1(65000), expected);

    // The short answer buffer cannot hold it.
    LogCapture log;
    EXPECT_EQ(answer01d1(1536), header);
    EXPECT_EQ(log.count(spdlog::level::err, "ASSERT_PRINTF:"), 1u);
}
