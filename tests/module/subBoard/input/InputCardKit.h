#pragma once

// Board-information records of input cards for the card tests: a chip record
// whose data carries the port count, the serial-link byte and 96-byte port
// records, and a fixture that puts real input cards in service next to a back board.

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "tests/support/BoardInfoPackets.h"
#include "tests/support/BoardTestKit.h"

#include <cstdint>
#include <vector>

namespace inputkit {

constexpr uint16_t kSlot = 4096;

struct SPort {
    bool signal = true;
    uint16_t width = 1920;
    uint16_t height = 1080;
    uint32_t clockCount = 125000000 / 60;
    uint8_t format = 3;
    uint8_t formatHigh = 0;  // byte 32: bit 0 is bit 5 of the format
    uint8_t signalType = 17;
    bool speedBit = false;
    uint8_t hdcp = 0;
    uint32_t sampleRate = 0;
    uint8_t audioChannels = 2;
    uint8_t maxLevel = 0;
};

inline void putLE(std::vector<uint8_t>& data, std::size_t at, uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        data.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The data of a video chip: `dataLength` bytes, `count` ports announced.
inline std::vector<uint8_t> videoData(std::size_t dataLength, const std::vector<SPort>& ports, uint8_t link = 1,
                                      int count = -1)
{
    std::vector<uint8_t> data(std::max<std::size_t>(dataLength, 27 + 96 * ports.size()), 0);
    data.resize(dataLength);
    data[0] = static_cast<uint8_t>(count >= 0 ? count : static_cast<int>(ports.size()));
    data[12] = link;
    for (std::size_t i = 0; i < ports.size() && 27 + 96 * (i + 1) <= data.size(); ++i) {
        const SPort& p = ports[i];
        const std::size_t at = 27 + 96 * i;
        putLE(data, at + 0, p.signalType, 1);
        putLE(data, at + 2, (p.signal ? 1U : 0U) | (p.speedBit ? 2U : 0U), 1);
        putLE(data, at + 3, p.clockCount, 4);
        putLE(data, at + 7, 1125, 2);
        putLE(data, at + 9, 77, 2);
        putLE(data, at + 11, p.height, 2);
        putLE(data, at + 13, p.width, 2);
        putLE(data, at + 15, p.format, 1);
        putLE(data, at + 16, p.hdcp, 1);
        putLE(data, at + 17, p.sampleRate != 0 ? 1 : 0, 1);
        putLE(data, at + 18, p.audioChannels, 1);
        putLE(data, at + 21, p.sampleRate, 3);
        putLE(data, at + 24, p.maxLevel, 1);
        putLE(data, at + 32, p.formatHigh, 1);
    }
    return data;
}

inline boardinfo::SRecord chipRecord(ESubBoardID type, uint8_t chip, std::vector<uint8_t> data = {},
                                     uint16_t slot = kSlot)
{
    boardinfo::SRecord r;
    r.slot = slot;
    r.boardType = static_cast<uint8_t>(type);
    r.chipIdx = chip;
    r.extension = std::move(data);
    return r;
}

// One record kept alive with its bytes, to hand a card's decoder directly.
class CRecord {
public:
    explicit CRecord(const boardinfo::SRecord& r) : m_bytes(boardinfo::recordBytes(r)) {}
    F2A::tagSBoardInfo view() const { return F2A::tagSBoardInfo(m_bytes.data(), m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

class InputCardTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        // Ports are numbered only on a device with a back board.
        putInService<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
    }
};

}  // namespace inputkit
