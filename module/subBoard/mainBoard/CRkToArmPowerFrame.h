#pragma once

#include "core/iic/CIIC.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SFrameWrapper;
struct tagSA2FCmdDeal;

// What the program says to the main board's ARM chip over I2C bus 7 (address 0x48): the
// power-on-by-plugging register, the reset command, FPGA-style command frames and the read of its
// information block. It has no state of its own.
class CRkToArmPowerFrame {
public:
    static constexpr uint8_t kArmChipAddress = 0x48;
    static constexpr uint8_t kCommandRegister = 0x06;
    static constexpr uint8_t kInfoRegister = 0x0A;
    static constexpr uint8_t kPowerOnByPluggingRegister = 0x0B;
    static constexpr std::size_t kResetFrameSize = 26;
    static constexpr std::size_t kInfoBlockSize = 32;
    static constexpr std::size_t kInfoRecordOffset = 24;
    static constexpr std::size_t kInfoFrameSize = kInfoRecordOffset + kInfoBlockSize;

    // Writes the register with `mode` at once (not queued); 0, or -1 when the write fails.
    static int setPowerOnByPlugging(uint8_t mode, CIICBase* bus = CIIC7::getInstance())
    {
        std::array<uint8_t, 2> bytes{kPowerOnByPluggingRegister, mode};
        return bus->WriteByte(kArmChipAddress, bytes.data(), static_cast<int>(bytes.size()));
    }
    // Queues the ARM chip's reset command for the bus 7 output thread.
    static void resetArmChip();
    // Queues one FPGA command frame for the ARM chip.
    static void sendSFrameWrapperIIC7(const tagSA2FCmdDeal& deal, const std::string& text);

    // The 26 bytes of the reset command.
    static std::array<uint8_t, kResetFrameSize> resetFrame();
    // Reads the 32-byte information block into `block`; the bus's result (negative on failure).
    static int readInfoBlock(uint8_t* block, CIICBase* bus = CIIC7::getInstance());
    // Turns a frame whose bytes 24-55 hold the information block into the board-information frame
    // of the main board's chip 3.
    static void fillInfoFrame(std::array<uint8_t, kInfoFrameSize>& frame);
    // Hands a frame to the input side as if it had come from the FPGA link.
    static void feedInput(const std::shared_ptr<SFrameWrapper>& frame);

    // Test seam: where fed frames go in place of the data manager (empty restores it).
    using Sink = std::function<void(const std::shared_ptr<SFrameWrapper>&)>;
    static void setInputForTesting(Sink sink);
    // Test seam: where queued frames go in place of the data manager (empty restores it).
    static void setOutputForTesting(Sink sink);
};
