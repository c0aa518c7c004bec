// An output card's side of the video exchange: the serdes lanes its inputs arrive on.
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <algorithm>

// Keeps the table that tells on which lane each video channel arrives, and turns it into the
// exchange block for the FPGA. setSerdesMapping fills one entry per target channel,
// clearSerdesMapping zeroes them, and getOutputExchangeDataForFpga either copies the table or
// writes a fixed one, depending on the device type. The table is shared state under m_cardLock.
void COutputBoardSimulator::clearSerdesMapping()
{
    std::unique_lock lock(m_cardLock);
    m_serdesMapping = {};
}

void COutputBoardSimulator::setSerdesMapping(uint16_t inputSlot, uint8_t target, uint8_t arrive)
{
    // The target is the index into the table, so a value at or past kVideoChannels is refused
    // before anything is written.
    if (target >= kVideoChannels) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "COutputBoardSimulatorExchange", __LINE__);
        spdlog::error("setSerdesMapping out of array range, inputSlot:{} target:{}, arrive:{}", inputSlot, target,
                      arrive);
        return;
    }
    std::unique_lock lock(m_cardLock);
    SerdesEntry& entry = m_serdesMapping[target];
    entry[0] = 1;
    entry[1] = target;
    entry[2] = arrive;
    // The slot is split low byte first: 0x0102 is stored as 0x02, then 0x01.
    entry[3] = static_cast<uint8_t>(inputSlot & 0xFF);
    entry[4] = static_cast<uint8_t>(inputSlot >> 8);
}

tagSA2FOutputExchangeData COutputBoardSimulator::getOutputExchangeDataForFpga() const
{
    tagSA2FOutputExchangeData data;
    auto entryAt = [&data](std::size_t e) {
        return data.bytes.begin() + static_cast<std::ptrdiff_t>(tagSA2FOutputExchangeData::kEntriesOffset +
                                                                e * tagSA2FOutputExchangeData::kEntrySize);
    };
    switch (CDifferenceTypeFactory::getNowDeviceIDByJson()) {
        case EDeviceID::Moraine:
        case EDeviceID::Tessel:
        case EDeviceID::Larkin:
            // One switch chip: channel e arrives on lane e.
            for (std::size_t e = 0; e < kVideoChannels; ++e) {
                auto at = entryAt(e);
                at[0] = 1;
                at[1] = static_cast<uint8_t>(e);
                at[2] = static_cast<uint8_t>(e);
            }
            break;
        // This is the branch that reads the stored table, so the lock is taken here and not around
        // the whole switch.
        case EDeviceID::Quillon: {
            std::shared_lock lock(m_cardLock);
            for (std::size_t e = 0; e < kVideoChannels; ++e) {
                std::copy(m_serdesMapping[e].begin(), m_serdesMapping[e].end(), entryAt(e));
            }
            break;
        }
        default: break;
    }
    return data;
}
