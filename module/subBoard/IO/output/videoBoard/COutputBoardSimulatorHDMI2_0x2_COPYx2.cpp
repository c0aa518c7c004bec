// The two HDMI 2.0 cards with copy outputs share this file: the one-output card is the two-output
// card without its second output FPGA.
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDMI2_0x2_COPYx2.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"

#include <spdlog/spdlog.h>

namespace {
constexpr ESubBoardID kCopyx2 = static_cast<ESubBoardID>(0xB2);
constexpr ESubBoardID kCopyx1 = static_cast<ESubBoardID>(0xB1);
constexpr uint32_t kMaxPortsx2 = 4;
constexpr uint32_t kMaxPortsx1 = 2;
constexpr uint8_t kPortsPerChip = 2;
constexpr std::size_t kChip0Bound = 227;
constexpr std::size_t kOutputChipBound = 60;
// Holds for both cards: the one-output card also needs 307 bytes, although its two entries end at
// 27 + 2 * 64 = 155.
constexpr std::size_t kArmBound = 306;
constexpr std::size_t kEntries = 27;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kLockCounters = 27;
// Not read from the record but worked out from an entry's position in updateVideoInfo.
constexpr uint8_t kCopyFlag = 0x20;
constexpr const char* kSourceName = "COutputBoardSimulatorHDMI2_0x2_COPYx2.cpp";

// Each board type gets its own class, although the second derives from the first and runs most of
// its code.
const CSubBoardFactory::Register<COutputBoardSimulatorHDMI2_0x2_COPYx2> s_copyx2{kCopyx2, BoardSet_Output};
const CSubBoardFactory::Register<COutputBoardSimulatorHDMI2_0x1_COPYx1> s_copyx1{kCopyx1, BoardSet_Output};
}  // namespace

COutputBoardSimulatorHDMI2_0x2_COPYx2::COutputBoardSimulatorHDMI2_0x2_COPYx2(uint16_t slot, ESubBoardID boardType,
                                                                             EBoardSET boardSet, uint8_t valid,
                                                                             CDeviceSimulator* device)
    : CVideoOutputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM}});
    setCtrlVideoInterfacArmChip(SAllChipIdx(3));
    // Two ports on each of chips 1 and 2. The one-output card's constructor runs after this one
    // and replaces the count.
    m_portCount = kMaxPortsx2;
    initLinkStates({0, 1, 2});
}

void COutputBoardSimulatorHDMI2_0x2_COPYx2::init()
{
    // The base part runs first, so the default timing set below is the one that stands. It is
    // named explicitly, which passes over any version in the direct base class.
    CIOBoardSimluator::init();
    setDefaultTiming(6000, 3840, 2160, 0xC0FC, 0x0200);
}

bool COutputBoardSimulatorHDMI2_0x2_COPYx2::isNetportLinked()
{
    // Bits above the masks do not matter: 0x0F, 0x81 and 0x01 count as linked, but a clear bit 0
    // on either output FPGA is enough to fail.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x07 && (linkByte(SAllChipIdx(1)) & 0x01) != 0 &&
                        (linkByte(SAllChipIdx(2)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorHDMI2_0x2_COPYx2::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1, 2}, m_boardType);
}

EUnpackStatus COutputBoardSimulatorHDMI2_0x2_COPYx2::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI2_0x2_COPYx2::matchFirmwarePack boardType {}",
                 static_cast<int>(m_boardType));
    const EUnpackStatus result = CSubBoardSimulator::matchFirmwarePack(pack);
    // The two output FPGAs share one block; the derived card has one such chip and so does not go
    // through this method.
    firmwarePackReuse({SAllChipIdx(1), SAllChipIdx(2)});
    return result;
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorHDMI2_0x2_COPYx2::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes;
    isAudioOut = false;
    // Compared with m_boardType, not with kCopyx2, because the one-output card runs this same
    // method under its own type.
    if (record.boardType() != m_boardType) {
        return changes;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const SAllChipIdx chip(record.chipIdx());
    if (chip.value == 0) {
        if (payloadRefused(record, kChip0Bound, kSourceName, __LINE__)) {
            return changes;
        }
        setLinkByte(chip, record.u8(data + 12));
    } else if (chip.value == 1 || chip.value == 2) {
        if (payloadRefused(record, kOutputChipBound, kSourceName, __LINE__)) {
            return changes;
        }
        setLinkByte(chip, record.u8(data + 12));
        readLockCounters(record, &chip, kLockCounters);
    } else if (chip.value == 3) {
        if (payloadRefused(record, kArmBound, kSourceName, __LINE__)) {
            return changes;
        }
        // Takes 4 entries, or 2 on the one-output card, as the constructor set the count.
        for (uint8_t p = 0; p < m_portCount; ++p) {
            const std::size_t entry = data + kEntries + kEntrySize * p;
            const uint8_t index = record.u8(entry + 1);
            CVideoOutputPortSimulator* port = getPortSimulator<CVideoOutputPortSimulator*>(index);
            // The index in the entry, not its position, picks the place: index 3 becomes port 1 of
            // chip 2. An index of 4 or more with no port creates nothing, and the check below then
            // skips the entry.
            if (port == nullptr && index < kMaxPortsx2) {
                const SAllChipIdx on(index < kPortsPerChip ? 1 : 2);
                port = createVideoOutputPortSimulator(record.u8(entry), on, SFpgaChipPort(index % kPortsPerChip));
                // Found by its index on the card from now on, also before the numbering below runs.
                port->setPortIdxToBoard(index);
            }
            if (port == nullptr) {
                continue;
            }
            // Odd positions are the copy outputs: with the signal bit set, entry 1 gives 0x21 and
            // entry 2 gives 0x01.
            const auto flags = static_cast<uint8_t>((record.u8(entry + 2) & 0x01) | ((p & 0x01) != 0 ? kCopyFlag : 0));
            writeVideoSignal(*port, flags, changes);
        }
    }
    updateAllPortIdx();
    return changes;
}

COutputBoardSimulatorHDMI2_0x1_COPYx1::COutputBoardSimulatorHDMI2_0x1_COPYx1(uint16_t slot, ESubBoardID boardType,
                                                                             EBoardSET boardSet, uint8_t valid,
                                                                             CDeviceSimulator* device)
    : COutputBoardSimulatorHDMI2_0x2_COPYx2(slot, boardType, boardSet, valid, device)
{
    // The base constructor has already set up the two-output layout, so the chips are listed again
    // without chip 2. The ARM keeps index 3, on which the shared updateVideoInfo relies.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(3), BoardChipType_ARM}});
    setCtrlVideoInterfacArmChip(SAllChipIdx(3));
    m_portCount = kMaxPortsx1;
}

bool COutputBoardSimulatorHDMI2_0x1_COPYx1::isNetportLinked()
{
    // The parent's test would also ask for bit 0 of chip 2, which is not among this card's chips.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x07 && (linkByte(SAllChipIdx(1)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

EUnpackStatus COutputBoardSimulatorHDMI2_0x1_COPYx1::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik COutputBoardSimulatorHDMI2_0x2_COPYx2::matchFirmwarePack boardType {}",
                 static_cast<int>(m_boardType));
    // Goes past the parent straight to CSubBoardSimulator: with a single output FPGA there is no
    // second chip to share a block with.
    return CSubBoardSimulator::matchFirmwarePack(pack);
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorHDMI2_0x1_COPYx1::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    isAudioOut = false;
    // The parent's code fits this card through m_boardType and m_portCount, which differ between
    // the two classes.
    return COutputBoardSimulatorHDMI2_0x2_COPYx2::updateVideoInfo(record);
}
