#include "sim/CBackBoardFlash.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// A flash operation as the service's FPGA engine builds it: header, then the 44-byte head and `data`.
Bytes operation(uint8_t code, uint32_t address, uint32_t length, const Bytes& data, uint8_t area = 2,
                uint8_t boardType = 0xF1)
{
    Bytes frame(60 + data.size(), 0);
    frame[0] = 1;
    frame[6] = boardType;
    frame[16] = 0x9E;
    frame[17] = code;
    frame[18] = area;
    put32(frame, 22, address);
    put32(frame, 38, length);
    frame[58] = static_cast<uint8_t>(data.size());
    frame[59] = static_cast<uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), frame.begin() + 60);
    return frame;
}

Bytes writeData(const Bytes& bytes)
{
    Bytes data(8 + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), data.begin() + 8);
    return data;
}

uint32_t crcOf(const Bytes& bytes)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size())));
}

// The data of the one answer, checking its frame.
Bytes answerData(const std::vector<Bytes>& answers, uint8_t code)
{
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1 || answers[0].size() < 68) {
        return {};
    }
    const Bytes& a = answers[0];
    EXPECT_EQ(a[16], 0x9E);
    EXPECT_EQ(a[17], code);
    EXPECT_EQ(a[6], 0xF1);
    const std::size_t length = a[58] | (a[59] << 8);
    EXPECT_EQ(length + 60, a.size());
    EXPECT_EQ(std::size_t(a[14] | (a[15] << 8)) + 16, a.size());
    return Bytes(a.begin() + 68, a.end());
}
}  // namespace

TEST(BackBoardFlash, KeepsWhatIsWrittenAndReadsAndChecksIt)
{
    CBackBoardFlash flash;
    Bytes image(600);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 3);
    }
    std::vector<Bytes> answers;
    ASSERT_TRUE(flash.receive(operation(17, 0, 4096, {}), answers));
    ASSERT_TRUE(flash.receive(operation(6, 0, 256, writeData(Bytes(image.begin(), image.begin() + 256))), answers));
    ASSERT_TRUE(flash.receive(operation(6, 256, 344, writeData(Bytes(image.begin() + 256, image.end()))), answers));
    EXPECT_TRUE(answers.empty());

    ASSERT_TRUE(flash.receive(operation(7, 100, 600, Bytes(8, 0)), answers));
    Bytes expected(image.begin() + 100, image.end());
    expected.resize(600, 0xFF);  // erased
    EXPECT_EQ(answerData(answers, 7), expected);

    // The check compares the CRC of the range but its last 4 bytes and answers no frame: the board
    // reports it in its chips' upgrade flags, bit 2 check done and bit 0 check succeeded.
    const uint32_t crc = crcOf(Bytes(image.begin(), image.end() - 4));
    for (const auto& [sent, flags] : {std::pair{crc, 0x05}, std::pair{crc + 1, 0x04}}) {
        answers.clear();
        Bytes data(8, 0);
        put32(data, 0, sent);
        ASSERT_TRUE(flash.receive(operation(9, 0, 600, data), answers));
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(flash.status(), flags);
    }
    EXPECT_EQ(flash.checks(), 2u);

    // An erase clears what was written, and the check's flags.
    answers.clear();
    ASSERT_TRUE(flash.receive(operation(17, 0, 4096, {}), answers));
    EXPECT_EQ(flash.read(0, 4), Bytes(4, 0xFF));
    EXPECT_EQ(flash.status() & 0x05, 0);
}

TEST(BackBoardFlash, LeavesOtherFramesAndIgnoresRangesBeyondItsArea)
{
    CBackBoardFlash flash;
    std::vector<Bytes> answers;
    EXPECT_FALSE(flash.receive(operation(6, 0, 4, writeData({1, 2, 3, 4}), 1), answers));
    EXPECT_FALSE(flash.receive(operation(6, 0, 4, writeData({1, 2, 3, 4}), 2, 0x84), answers));
    EXPECT_FALSE(flash.receive(Bytes(40, 0), answers));

    // Taken, but changing and answering nothing.
    EXPECT_TRUE(flash.receive(operation(6, CBackBoardFlash::kSize - 2, 4, writeData({1, 2, 3, 4})), answers));
    EXPECT_TRUE(flash.receive(operation(7, 0xFFFFFFF0, 0x20, Bytes(8, 0)), answers));
    EXPECT_TRUE(flash.receive(operation(7, 0, CBackBoardFlash::kMaxRead + 1, Bytes(8, 0)), answers));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(flash.read(CBackBoardFlash::kSize - 2, 2), Bytes(2, 0xFF));
}
