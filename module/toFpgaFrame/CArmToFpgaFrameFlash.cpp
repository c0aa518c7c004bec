// The flash behind a card's FPGA: the steps of an upgrade without the fast
// path (0x06), and flash operations by key (0x9E).
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/mainBoard/CRkToArmPowerFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr std::size_t kBody = tagSA2FCmdDeal::kOffsetCommand;
constexpr uint16_t kAllSlots = 0xFFFF;

constexpr uint8_t kCommandLowUpgrade = 0x06;
constexpr uint8_t kLowUpgradeErase = 0x32;
constexpr uint8_t kLowUpgradeWrite = 0x86;
constexpr uint8_t kLowUpgradeCheck = 0x87;
constexpr std::size_t kWriteBytes = 256;
constexpr std::size_t kCrcBytes = 4;

constexpr uint8_t kCommandFlash = 0x9E;
// The body bytes ahead of the data, counted from the command byte; the data count fills the last
// two, at 42 and 43.
constexpr uint16_t kFlashHeadBody = 44;
// Serves both as the size of a frame without data and as the offset where the data starts, so the
// size check and the copy in OpFlashAllSpeed agree.
constexpr std::size_t kFlashFrameWithoutData = tagSA2FCmdDeal::kHeaderSize + kFlashHeadBody;

// The low half goes first: 0x12345678 puts 0x5678 at offset and 0x1234 at offset + 2. The byte
// order inside each half is that of putU16.
void putU32(tagSA2FCmdDeal& cmd, std::size_t offset, uint32_t value)
{
    cmd.putU16(offset, static_cast<uint16_t>(value & 0xFFFF));
    cmd.putU16(offset + 2, static_cast<uint16_t>(value >> 16));
}

// Translates the key's operation number into the frame's sub-command. The numbers part from 5 on:
// 5 becomes 6, 6 becomes 7 and 7 becomes 9. A number not listed, such as 8, becomes 0, and the
// caller still sends the frame.
uint8_t wireFlashOperation(uint8_t operation)
{
    switch (operation) {
        case 1:
        case 2:
        case 3:
        case 4: return operation;
        case 5: return 6;
        case 6: return 7;
        case 7: return 9;
        case 17: return 17;
        default: return 0;
    }
}

// The header slot of a card: its FPGA slot, or 0xFFFF for every card. False
// when the card is not there.
bool fpgaSlotOf(uint16_t slot, ESubBoardID boardType, uint16_t& fpgaSlot)
{
    // The all-cards request is answered without a lookup, so it succeeds whatever cards are
    // present.
    if (slot == kAllSlots) {
        fpgaSlot = kAllSlots;
        return true;
    }
    auto* board = CDeviceSimulator::getInstance()->getSubBoardSimulator<CSubBoardSimulator*>(slot, boardType, 1);
    if (board == nullptr) {
        return false;
    }
    // The header needs the slot as the FPGA counts it, which the card supplies; the caller's slot
    // serves only to find the card.
    fpgaSlot = board->GetSlotToFPGA();
    return true;
}
}  // namespace

// Resolves the slot, picks the body length by sub-command, checks the data and only then fills the
// frame and sends it over the chosen channel. A card not found or too little data ends the call
// with a log entry and no frame.
void CArmToFpgaFrame::sLowUpgrade(uint16_t slot, ESubBoardID boardType, EBoardChipType /*chipType*/, uint8_t chipIdx,
                                  uint8_t subCmd, uint32_t value1, uint32_t value2, const std::vector<uint8_t>& data,
                                  CframeIntervalMs interval, EFrameChannelType channel)
{
    const std::string text = "sLowUpgrade";
    uint16_t fpgaSlot = 0;
    if (!fpgaSlotOf(slot, boardType, fpgaSlot)) {
        spdlog::warn("{}: No board found, slot={}, boardType={}", text, slot, static_cast<int>(boardType));
        return;
    }
    // Two command bytes and the four of value1 make 6. Any sub-command not named below is sent
    // with this short body, without value2 or data.
    uint16_t bodyLength = 6;
    if (subCmd == kLowUpgradeErase) {
        // value2 starts at 15 and takes four bytes, which ends the body at 19.
        bodyLength = 19;
    } else if (subCmd == kLowUpgradeWrite) {
        // The 256 data bytes follow the first 6.
        bodyLength = 262;
    } else if (subCmd == kLowUpgradeCheck) {
        // value1, value2 and the CRC take four bytes each behind the two command bytes: 2 + 12 =
        // 14.
        bodyLength = 14;
    }
    // A write carries 256 bytes and a check a 4-byte CRC, whatever the caller gave.
    const std::size_t needed = subCmd == kLowUpgradeWrite ? kWriteBytes : subCmd == kLowUpgradeCheck ? kCrcBytes : 0;
    // The copies below take a fixed number of bytes, so shorter data must be refused here. Longer
    // data passes, and only its start is used: of 300 bytes given to a write, the first 256 are
    // sent.
    if (data.size() < needed) {
        spdlog::error("{}: sub-command {:#04x} needs {} data bytes, got {}; not sent", text, subCmd, needed,
                      data.size());
        return;
    }
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(fpgaSlot, boardType, chipIdx, bodyLength, kCommandLowUpgrade, subCmd,
                  static_cast<uint8_t>(interval.getValue()));
    cmd.chipIdx = 0;
    // The frame object keeps the interval multiplied by 1000, so 10 is stored as 10000, while the
    // header takes the plain value.
    cmd.interval = static_cast<uint32_t>(interval.getValue()) * 1000u;
    putU32(cmd, kBody + 2, value1);
    if (subCmd == kLowUpgradeErase) {
        putU32(cmd, kBody + 15, value2);
    } else if (subCmd == kLowUpgradeWrite) {
        std::copy(data.begin(), data.begin() + kWriteBytes, cmd.frame + kBody + 6);
    } else if (subCmd == kLowUpgradeCheck) {
        putU32(cmd, kBody + 6, value2);
        std::copy(data.begin(), data.begin() + kCrcBytes, cmd.frame + kBody + 10);
    }
    // The channel selects the sender only; the frame is the same for all three.
    switch (channel) {
        case FrameChannelType_ATF_SPI: sendSFrameWrapperSPI(cmd, text); break;
        case FrameChannelType_ATF_LAN: sendSFrameWrapper(cmd, text); break;
        case FrameChannelType_IIC7: CRkToArmPowerFrame::sendSFrameWrapperIIC7(cmd, text); break;
        default: break;
    }
    log(text);
}

// Builds one flash frame from the key: operation, parameter type, three values, then the counted
// data.
void CArmToFpgaFrame::OpFlashAllSpeed(uint16_t slot, ESubBoardID boardType, const SOpFlashKey& key)
{
    // Has to come before the count is narrowed to 16 bits and the data is copied into the frame. A
    // frame of exactly kMaxFrame bytes still passes.
    if (key.data.size() + kFlashFrameWithoutData > tagSA2FCmdDeal::kMaxFrame) {
        spdlog::warn("CArmToFpgaFrame::OpFlashAllSpeed flash_key.data.size(){}", key.data.size());
        return;
    }
    uint16_t fpgaSlot = 0;
    if (!fpgaSlotOf(slot, boardType, fpgaSlot)) {
        spdlog::warn("can't find SubBoard:slot {} type {}", slot, static_cast<int>(boardType));
        return;
    }
    const auto count = static_cast<uint16_t>(key.data.size());
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    // The body grows with the data: 256 bytes give 44 + 256 = 300.
    cmd.setHeader(fpgaSlot, boardType, 0, static_cast<uint16_t>(kFlashHeadBody + count), kCommandFlash,
                  wireFlashOperation(key.operation), static_cast<uint8_t>(key.interval.getValue()));
    cmd.interval = static_cast<uint32_t>(key.interval.getValue()) * 1000u;
    cmd.putU8(kBody + 2, key.paramType);
    putU32(cmd, kBody + 6, key.value1);
    putU32(cmd, kBody + 14, key.value2);
    putU32(cmd, kBody + 22, key.value3);
    cmd.putU16(kBody + 42, count);
    std::copy(key.data.begin(), key.data.end(), cmd.frame + kFlashFrameWithoutData);
    sendSFrameWrapper(cmd, "OpFlashAllSpeed");
    log("OpFlashAllSpeed");
}

// Packs separate arguments into a key and passes it to OpFlashAllSpeed, which checks the frame
// size and finds the card.
void CArmToFpgaFrame::A2FOpFlashAllSpeed(uint16_t slot, ESubBoardID boardType, uint8_t operation, uint8_t paramType,
                                         uint32_t value1, uint32_t value2, uint32_t value3, uint16_t dataLength,
                                         const std::vector<uint8_t>& data)
{
    // dataLength may be less than the data given, and then only that many leading bytes are sent;
    // it may not be more, because the assign below would read past the end.
    if (dataLength > data.size()) {
        spdlog::error("CArmToFpgaFrame::A2FOpFlashAllSpeed data length {} beyond the {} bytes given; not sent",
                      dataLength, data.size());
        return;
    }
    SOpFlashKey key;
    key.operation = operation;
    key.paramType = paramType;
    key.value1 = value1;
    key.value2 = value2;
    key.value3 = value3;
    key.data.assign(data.begin(), data.begin() + dataLength);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // Asked for only after the length check, so a refused call does not reach takeFlashInterval.
    // Without a helper the interval is 0.
    key.interval = CframeIntervalMs(hub != nullptr ? hub->takeFlashInterval() : 0);
    OpFlashAllSpeed(slot, boardType, key);
}
