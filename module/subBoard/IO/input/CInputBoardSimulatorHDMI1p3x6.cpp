/*
 * Turns the FPGA records of a six-port HDMI input card into port state. updateVideoInfo takes two
 * kinds of record: one from chip 0 carries the link byte and the port records, and creates a port
 * when it is first reported; one from chip 2 carries audio levels for ports that already exist.
 * Link queries look at chip 0 alone, and the slot is tested for double 4K both at construction and
 * in checkSlot.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDMI1p3x6.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/audio/CAudioSource.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr ESubBoardID kBoardType = static_cast<ESubBoardID>(0x31);
constexpr uint32_t kMaxPorts = 6;
constexpr EVideoPortType kPortType = 17;
constexpr std::size_t kMinVideoDataLength = 754;
constexpr std::size_t kMinAudioDataLength = 38;
constexpr uint8_t kSixthPort = 5;
constexpr int8_t kSixthPortExchange = 6;
constexpr const char* kSourceName = "CInputBoardSimulatorHDMI1p3x6.cpp";

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDMI1p3x6> s_registration{kBoardType, BoardSet_Input};
}  // namespace

CInputBoardSimulatorHDMI1p3x6::CInputBoardSimulatorHDMI1p3x6(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                             uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_ARM},
                        {SAllChipIdx(2), BoardChipType_FPGA}});
    m_portCount = kMaxPorts;
    checkDouble4KSlot();
}

bool CInputBoardSimulatorHDMI1p3x6::checkSlot()
{
    const bool base = CInputBoardSimulator::checkSlot();
    // Both checks run into locals before they are combined, because writing them straight into the
    // || would skip the double-4K check whenever the base check returns true.
    const bool double4K = checkDouble4KSlot();
    return base || double4K;
}

bool CInputBoardSimulatorHDMI1p3x6::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulatorHDMI1p3x6::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0});
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDMI1p3x6::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() == kBoardType && record.chipIdx() == 0) {
        if (dataTooShort(record, kMinVideoDataLength, kSourceName, __LINE__)) {
            return {};
        }
        // A count above the card's ports would read past the records: refused whole, nothing changes.
        const uint8_t count = record.u8(F2A::tagSBoardInfo::kCommonLength);
        if (count > kMaxPorts) {
            spdlog::error("输入端口数量大于最大数量{}", kMaxPorts);
            return flags;
        }
        setLinkByte(SAllChipIdx(0), record.u8(F2A::tagSBoardInfo::kCommonLength + 12));
        for (uint8_t i = 0; i < count; ++i) {
            const CInputPortRecord portRecord(record, i);
            CInputPortRecord::SDecode how;
            how.speedLevel =
                TransFpgaPortSpeedToSoftwareNeed(record.boardType(), portRecord.signalType(), portRecord.speedBit());
            how.formatBit5 = true;
            how.audio = true;
            auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(i));
            if (port == nullptr) {
                port = CreateInputPortSimulator(kPortType, SAllChipIdx(0), SFpgaChipPort(i));
                spdlog::info(
                    "tarvik CInputBoardSimulatorHDMI1p3x6 "
                    "CreateInputPortSimulator(EVideoPortType::E_HDMIx4In, i, i)");
            }
            const std::set<ESubBoardChangeFlag> changed = portRecord.applyTo(*port, how);
            // The flags of the ports are merged into one set, so a change that two ports share is
            // returned once.
            flags.insert(changed.begin(), changed.end());
        }
    } else if (record.chipIdx() == 2) {
        if (dataTooShort(record, kMinAudioDataLength, kSourceName, __LINE__)) {
            return {};
        }
        const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
        for (uint8_t i = 0; i < kMaxPorts; ++i) {
            // The levels come from chip 2, but the ports are keyed under chip 0, which reports
            // their video. A port not yet created, or one without an audio source, is skipped and
            // the others still get their levels.
            auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(i));
            CAudioSource* audio = port != nullptr ? port->getAudioSource() : nullptr;
            if (audio == nullptr) {
                continue;
            }
            // Each port has two level bytes: port 0 at offsets 4 and 5, port 5 at 14 and 15. They
            // are averaged as unsigned int, so 200 and 101 give 301 / 2 = 150; a sum kept in a
            // uint8_t would wrap to 45.
            const unsigned first = record.u8(data + 4 + 2U * i);
            const unsigned second = record.u8(data + 5 + 2U * i);
            const auto level = static_cast<uint8_t>((first + second) / 2);
            audio->setAudioMaxSignalInfo(level);
            spdlog::debug("qmd_audio_in max Signal {} ", level);
        }
    }
    return flags;
}

bool CInputBoardSimulatorHDMI1p3x6::updateAllPortIdx()
{
    const bool changed = CInputBoardSimulator::updateAllPortIdx();
    // This lookup goes by board index, so the base numbering has to run first. The value returned
    // tells of the base numbering alone.
    if (auto* port = getPortSimulator<CInputPortSimulator*>(kSixthPort)) {
        port->setExchangeIdx(kSixthPortExchange);
    }
    return changed;
}
