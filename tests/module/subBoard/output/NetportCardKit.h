#pragma once

// Chip records of the net-port and fibre cards for their tests: records built in the layouts the
// cards read, handed to a card's readers directly, and a fixture with a back board (the cards
// number their ports only on a device that has one).
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "support/BoardInfoPackets.h"
#include "support/BoardTestKit.h"

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

namespace netportkit {

using Bytes = std::vector<uint8_t>;

// Little-endian `bytes` bytes of `value` at `at`.
inline void put(Bytes& data, std::size_t at, uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        data.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

// One chip record with its bytes, as the board-information road hands it to the card.
class CRecord {
public:
    CRecord(uint16_t slot, uint8_t boardType, uint8_t chip, Bytes payload, bool inPlace = true)
    {
        boardinfo::SRecord r;
        r.slot = slot;
        r.boardType = boardType;
        r.chipIdx = chip;
        r.inPlace = inPlace;
        r.extension = std::move(payload);
        m_bytes = boardinfo::recordBytes(r);
    }
    F2A::tagSBoardInfo view() const { return F2A::tagSBoardInfo(m_bytes.data(), m_bytes.size()); }

private:
    Bytes m_bytes;
};

// A10 record (228 bytes): the link byte.
inline Bytes a10(uint8_t link)
{
    Bytes d(228, 0);
    d[12] = link;
    return d;
}
// RJ45 x20 A7 record (295 bytes): port count, 32-bit link mask, link byte, second-state mask.
inline Bytes a7(uint8_t count, uint32_t links, uint8_t link = 1, uint64_t secondState = 0, std::size_t size = 295)
{
    Bytes d(size, 0);
    d[0] = count;
    put(d, 7, links, 4);
    d[12] = link;
    if (size >= 259) {
        put(d, 254, secondState, 5);
    }
    return d;
}
// RJ45 x8 C10 record (32 bytes): port count, 16-bit link mask, link byte.
inline Bytes c10x8(uint8_t count, uint16_t links, uint8_t link = 1)
{
    Bytes d(32, 0);
    d[0] = count;
    put(d, 7, links, 2);
    d[12] = link;
    return d;
}
// Fibre x4 C10 record (456 bytes): link byte, net-port masks, fibre count, fibre link and state bits.
inline Bytes c10fibre(uint8_t fibres, uint64_t netLinks, uint8_t fibreLinks, uint8_t fibreStates, uint8_t link = 1,
                      uint64_t secondState = 0, std::size_t size = 456)
{
    Bytes d(size, 0);
    d[12] = link;
    if (size >= 244) {
        put(d, 226, secondState, 5);
        put(d, 231, netLinks, 5);
        d[239] = fibres;
        d[241] = fibreLinks;
        d[242] = fibreStates;
    }
    return d;
}
// 10G fibre x4 chip-1 record (295 bytes): fibre count, 40-bit link mask, link byte, fibre bits.
inline Bytes chip1fibre(uint8_t fibres, uint64_t netLinks, uint8_t fibreLinks, uint8_t fibreStates, uint8_t link = 1)
{
    Bytes d(295, 0);
    d[0] = fibres;
    put(d, 7, netLinks, 5);
    d[12] = link;
    d[27] = fibreLinks;
    d[34] = fibreStates;
    return d;
}

inline bool has12(const std::set<ESubBoardChangeFlag>& flags)
{
    return flags.count(SubBoardChange_Video12) != 0;
}

class NetportCardTest : public boardkit::BoardModelTest {
protected:
    void SetUp() override
    {
        BoardModelTest::SetUp();
        back = putInService<CBackBoardSimulator>(241, Board_Back, BoardSet_Back);
        ASSERT_NE(back, nullptr);
    }
    // The product's output slot at `position`.
    static uint16_t outputSlot(std::size_t position)
    {
        const std::list<uint16_t> slots = device()->getSlotConfig()->GetOutputSlots();
        return *std::next(slots.begin(), static_cast<std::ptrdiff_t>(position));
    }

    CBackBoardSimulator* back = nullptr;
};

}  // namespace netportkit
