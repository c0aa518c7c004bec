/*
 * Runs a DVI input card whose usable port count depends on its slot. Records of chip 0 set the
 * link byte and deliver port entries, limited to m_portCount, and updatePortInfo finds or creates
 * the port an entry names. Records of chip 2 bring audio levels, which reach only ports that
 * already exist, so they have no effect until chip 0 has reported. The slot rule runs at
 * construction and again in checkSlot, so the port count follows the slot.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorDVIx4.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

namespace {
constexpr ESubBoardID kBoardType = Board_DVIx4In;
constexpr EVideoPortType kDualLinkPort = 22;
constexpr std::size_t kMinVideoDataLength = 560;
constexpr std::size_t kMinAudioDataLength = 38;
constexpr uint8_t kAudioChip = 2;
// Exchange channel by port index on the card: the third port uses channel 6.
constexpr std::array<int8_t, CInputBoardSimulatorDVIx4::kMaxPorts> kExchangeByPort{0, 1, 6, 3};
constexpr const char* kSourceName = "CInputBoardSimulatorDVIx4.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorDVIx4> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorDVIx4::CInputBoardSimulatorDVIx4(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                     uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_ARM},
                        {SAllChipIdx(2), BoardChipType_FPGA}});
    m_portCount = kMaxPorts;
    // Comes last because it may lower the count just set to 0. With an invalid slot it returns at
    // once and the count of 4 stays.
    applySlotRule();
}

void CInputBoardSimulatorDVIx4::applySlotRule()
{
    if (!isSlotValid()) {
        return;
    }
    const std::list<uint16_t> slots = double4KInputSlots();
    if (std::find(slots.begin(), slots.end(), m_slot) == slots.end()) {
        m_portCount = 0;
        spdlog::info("tarvik CInputBoardSimulatorDVIx4 unsupport_slot slot{}", m_slot);
    } else {
        // A card object taken again for another slot gets its ports back there.
        m_portCount = kMaxPorts;
    }
    // Runs after both branches, so the error codes are brought up to date whether or not the slot
    // fits.
    checkDouble4KSlot();
}

bool CInputBoardSimulatorDVIx4::checkSlot()
{
    const bool base = CInputBoardSimulator::checkSlot();
    // A copy taken after the base check and before the slot rule, so the comparison below shows
    // just what the rule added or removed.
    const std::set<EBoardErrorCode> before = getErrorCode();
    applySlotRule();
    return base || getErrorCode() != before;
}

bool CInputBoardSimulatorDVIx4::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulatorDVIx4::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0});
}

bool CInputBoardSimulatorDVIx4::updateTemperature(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() == 0 || !record.inPlace()) {
        return false;
    }
    // Names CSubBoardSimulator directly, so an override in a class between the two would not run.
    return CSubBoardSimulator::updateTemperature(record);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorDVIx4::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    if (record.boardType() == kBoardType && record.chipIdx() == 0) {
        if (dataTooShort(record, kMinVideoDataLength, kSourceName, __LINE__)) {
            return {};
        }
        const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
        setLinkByte(SAllChipIdx(0), record.u8(data + 12));
        // The smaller count wins: 6 reported with 4 ports gives 4, and 4 reported in a slot that
        // failed the rule gives 0, so no entry is taken there.
        const auto count = static_cast<uint8_t>(std::min<uint32_t>(record.u8(data), m_portCount));
        return updatePortRecords(record, count, [](uint8_t) { return SAllChipIdx(0); });
    }
    if (record.chipIdx() == kAudioChip) {
        if (dataTooShort(record, kMinAudioDataLength, kSourceName, __LINE__)) {
            return {};
        }
        updateAudioLevels(record);
    }
    return {};
}

void CInputBoardSimulatorDVIx4::updateAudioLevels(const F2A::tagSBoardInfo& record)
{
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    for (uint8_t k = 0; k < kMaxPorts; ++k) {
        // The levels are indexed by port number on FPGA 0, although FPGA 2 measures them. A port
        // that does not exist or has no audio source is passed over and the others still get
        // theirs.
        auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(k));
        CAudioSource* audio = port != nullptr ? port->getAudioSource() : nullptr;
        if (audio == nullptr) {
            continue;
        }
        // Two bytes per port from offset 4: port 3 reads offsets 10 and 11. The sum is taken as
        // unsigned, so 255 and 255 give 510 and then 255 without wrapping; 200 and 101 give 150.
        const unsigned first = record.u8(data + 4 + 2U * k);
        const unsigned second = record.u8(data + 5 + 2U * k);
        audio->setAudioMaxSignalInfo(static_cast<uint8_t>((first + second) / 2));
    }
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorDVIx4::updatePortInfo(SAllChipIdx& chip, uint8_t /*portIdx*/,
                                                                        const CInputPortRecord& record,
                                                                        uint8_t /*signalFlag*/)
{
    // The entry names its port by its number on the chip; only 0 and 2 carry the type they report.
    const uint8_t chipPort = record.chipPort();
    auto* port = getPortSimulator<CInputPortSimulator*>(chip, SFpgaChipPort(chipPort));
    if (port == nullptr) {
        // Whatever numbers the entries carry, the card has no more than its four connectors.
        if (getPortSimulators<CInputPortSimulator*>().size() >= kMaxPorts) {
            spdlog::error("CInputBoardSimulatorDVIx4 slot{} chip port {} refused, the card has {} ports", m_slot,
                          chipPort, kMaxPorts);
            return {};
        }
        // The type is chosen only when the port is created: an entry for chip port 1 makes a port
        // of type 22 whatever it reports. Later entries reuse the port even if their signal type
        // differs.
        const EVideoPortType type = chipPort == 0 || chipPort == 2 ? record.signalType() : kDualLinkPort;
        port = CreateInputPortSimulator(type, chip, SFpgaChipPort(chipPort));
        if (port == nullptr) {
            return {};
        }
    }
    CInputPortRecord::SDecode how;
    // Uses the signal type in the entry, not the port type chosen above, so the speed follows what
    // is reported now.
    how.speedLevel = TransFpgaPortSpeedToSoftwareNeed(kBoardType, record.signalType(), record.speedBit());
    how.formatBit5 = false;
    how.hdcp = true;
    how.audio = true;
    how.roundSampleRate = true;
    how.maxLevel = false;
    return record.applyTo(*port, how);
}

bool CInputBoardSimulatorDVIx4::updateAllPortIdx()
{
    // The base numbering has to come first, because the board index it assigns selects the table
    // entry: index 2 gets channel 6. A port with an index beyond the table keeps its channel.
    const bool changed = CInputBoardSimulator::updateAllPortIdx();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        const uint8_t idx = port->GetPortIdxToBoard();
        if (idx < kExchangeByPort.size()) {
            port->setExchangeIdx(kExchangeByPort[idx]);
        }
    }
    return changed;
}
