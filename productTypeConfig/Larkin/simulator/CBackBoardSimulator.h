#pragma once

#include "productTypeConfig/Moraine/simulator/CBackBoardSimulator.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Larkin {

// The back board of this chassis: five output slots 4102 to 4110, no sixth chip, and a record of
// its own that carries genlock, the clock-chip kind, each screen's external vsync and automatic
// brightness, and the board temperature.
class CBackBoardSimulator : public Moraine::CBackBoardSimulator {
public:
    // Extension bytes of the chip-0 record (record bytes 32 to 730).
    static constexpr std::size_t kExtensionLength = 699;

    CBackBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);

    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The common temperature update, then the board temperature of a chip-0 record for chip 4.
    // Always false.
    bool updateTemperature(const F2A::tagSBoardInfo& record) override;
    // Every frame to this back board goes to its chip 0.
    std::vector<uint8_t> getChipIdxToFpga(uint8_t command, uint8_t subCommand) override;
    // Hands each screen its automatic frequency-multiplication state from the last record.
    void UpdateAutoFreqMultInfo() override;
    // Switches each screen's automatic brightness as the last record says.
    void autoBrightRefresh() override;

private:
    // Record byte `offset` of the last accepted chip-0 record.
    uint8_t recordByte(std::size_t offset) const;

    std::array<uint8_t, kExtensionLength> m_extension{};
};

}  // namespace Larkin
