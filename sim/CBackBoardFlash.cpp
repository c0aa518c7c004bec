/*
 * Plays flash operations on an in-memory byte array. receive() filters a frame by its fixed
 * offsets, checks the addressed range, then changes the array or the status, and only a read
 * appends a frame, built by answer(). One mutex guards the bytes, the status and the check
 * counter, so read(), status() and checks() may be called while another thread is in receive().
 */
#include "sim/CBackBoardFlash.h"

#include "sim/CCardFlash.h"

#include <algorithm>

namespace {
constexpr std::size_t kOffsetBoardType = 6;
constexpr std::size_t kOffsetBodyLength = 14;
constexpr std::size_t kOffsetCommand = 16;
constexpr std::size_t kOffsetOperation = 17;
constexpr std::size_t kOffsetArea = 18;
constexpr std::size_t kOffsetAddress = 22;
constexpr std::size_t kOffsetLength = 38;
constexpr std::size_t kOffsetDataCount = 58;
constexpr std::size_t kOffsetFrameData = 60;

// Does no bounds check: the caller must make sure four bytes exist at the offset.
uint32_t u32At(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void putU16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    putU16(b, at, static_cast<uint16_t>(v));
    putU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

CBackBoardFlash::Bytes CBackBoardFlash::answer(uint8_t code, uint32_t address, uint32_t length, const Bytes& data)
{
    Bytes frame(kOffsetData + data.size(), 0);
    frame[0] = 1;
    frame[kOffsetBoardType] = kBoardType;
    // The two lengths count from different places. For 4 data bytes the frame is 72 bytes, the
    // body length 72 - 16 = 56 and the data count 8 + 4 = 12.
    putU16(frame, kOffsetBodyLength, static_cast<uint16_t>(frame.size() - kHeader));
    frame[kOffsetCommand] = kCommand;
    frame[kOffsetOperation] = code;
    frame[kOffsetArea] = kSerdesArea;
    putU32(frame, kOffsetAddress, address);
    putU32(frame, kOffsetLength, length);
    putU16(frame, kOffsetDataCount, static_cast<uint16_t>(kDataLead + data.size()));
    std::copy(data.begin(), data.end(), frame.begin() + kOffsetData);
    return frame;
}

bool CBackBoardFlash::receive(const Bytes& fpga, std::vector<Bytes>& answers)
{
    // The size test must come first, as it makes the indexing here and the header reads below
    // valid.
    if (fpga.size() < kOffsetFrameData || fpga[kOffsetCommand] != kCommand || fpga[kOffsetBoardType] != kBoardType ||
        fpga[kOffsetArea] != kSerdesArea) {
        return false;
    }
    const uint8_t operation = fpga[kOffsetOperation];
    const uint32_t address = u32At(fpga, kOffsetAddress);
    const uint32_t length = u32At(fpga, kOffsetLength);
    // The count the frame declares is cut to the bytes that really follow, so a short frame yields
    // less data instead of a read past its end.
    const std::size_t count = std::min<std::size_t>(fpga[kOffsetDataCount] | (fpga[kOffsetDataCount + 1] << 8),
                                                    fpga.size() - kOffsetFrameData);
    const Bytes data(fpga.begin() + kOffsetFrameData,
                     fpga.begin() + static_cast<std::ptrdiff_t>(kOffsetFrameData + count));
    // Written as a subtraction because address + length could wrap in 32 bits. At address 0xFFF0 a
    // length of 16 passes and 17 is dropped. The result is still true, since the frame was meant
    // for this board.
    if (address > kSize || length > kSize - address) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    switch (operation) {
        case kErase:
            std::fill_n(m_bytes.begin() + address, length, 0xFF);
            // Assigned rather than OR-ed, so the result of an earlier check is dropped.
            m_status = CCardFlash::kStatusEraseDone;
            break;
        case kWrite:
            if (data.size() >= kDataLead) {
                // Stores the shorter of the declared length and the bytes behind the lead; the
                // rest of the range keeps its content. Old bytes are simply replaced, with no
                // erase needed first.
                const std::size_t n = std::min<std::size_t>(length, data.size() - kDataLead);
                std::copy_n(data.begin() + kDataLead, n, m_bytes.begin() + address);
            }
            break;
        case kRead:
            // The limit is 3456 - 68 = 3388 bytes, which also keeps both 16-bit length fields of
            // the answer from overflowing.
            if (length > kMaxRead) {
                break;
            }
            answers.push_back(
                answer(kRead, address, length, Bytes(m_bytes.begin() + address, m_bytes.begin() + address + length)));
            break;
        case kCheck: {
            // Counts failed checks too.
            ++m_checks;
            bool matched = false;
            // Without the length test, length - 4 would put the end of the range before its start.
            // The expected CRC comes from the frame's data, not from the last four bytes in flash.
            if (data.size() >= 4 && length >= 4) {
                const Bytes range(m_bytes.begin() + address, m_bytes.begin() + address + length - 4);
                matched = CCardFlash::crc32(range) == u32At(data, 0);
            }
            m_status =
                static_cast<uint8_t>(CCardFlash::kStatusCheckDone | (matched ? CCardFlash::kStatusCheckSuccess : 0));
            break;
        }
        // An unknown operation changes nothing but still counts as handled.
        default: break;
    }
    return true;
}

CBackBoardFlash::Bytes CBackBoardFlash::read(uint32_t address, std::size_t length) const
{
    std::lock_guard lock(m_mutex);
    // Prefilled with 0xFF, so the loop can stop at the end of the area and the result still has
    // the full requested length.
    Bytes bytes(length, 0xFF);
    for (std::size_t i = 0; i < length && address + i < kSize; ++i) {
        bytes[i] = m_bytes[address + i];
    }
    return bytes;
}

uint8_t CBackBoardFlash::status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::size_t CBackBoardFlash::checks() const
{
    std::lock_guard lock(m_mutex);
    return m_checks;
}
