/*
 * Serves three analog card types, all VGA, all CVBS or two of each, with one class. Records are
 * split by chip: chip 0 is the FPGA, whose records carry the link byte and the ports and can raise
 * change flags; chips 1 to 4 are decoders, each reporting the phase setting of one port. A decoder
 * record has an effect only once its port exists. A phase change goes to the host as an upload of
 * its own and not through the returned flags.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorVGAOrCVBS.h"

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/port/CInputPortVGA.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"

#include <spdlog/spdlog.h>

#include <cstring>

namespace {
constexpr uint32_t kMaxPorts = 4;
constexpr std::size_t kMinMainDataLength = 460;
constexpr std::size_t kMinDecoderDataLength = 35;
constexpr std::size_t kPhaseOffset = 16;
constexpr uint8_t kFirstDecoder = 1;
constexpr uint8_t kLastDecoder = 4;
constexpr const char* kSourceName = "CInputBoardSimulatorVGAOrCVBS.cpp";

// The factory logs the registrations.
const CSubBoardFactory::Register<CInputBoardSimulatorVGAOrCVBS> s_vgaX4{EBoard_VGAx4In, BoardSet_Input};
const CSubBoardFactory::Register<CInputBoardSimulatorVGAOrCVBS> s_vgaX2CvbsX2{EBoard_VGAx2_CVBSx2In, BoardSet_Input};
const CSubBoardFactory::Register<CInputBoardSimulatorVGAOrCVBS> s_cvbsX4{EBoard_CVBSx4In, BoardSet_Input};
}  // namespace

CInputBoardSimulatorVGAOrCVBS::CInputBoardSimulatorVGAOrCVBS(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                             uint8_t valid, CDeviceSimulator* device)
    : CInputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    std::map<SAllChipIdx, EBoardChipType> chips{{SAllChipIdx(0), BoardChipType_FPGA}};
    // The + 1 takes the loop to chip 5, so five ARM chips are set up: the four decoders and one
    // more whose records updateVideoInfo ignores.
    for (uint8_t chip = kFirstDecoder; chip <= kLastDecoder + 1; ++chip) {
        chips[SAllChipIdx(chip)] = BoardChipType_ARM;
    }
    InitChipSimulators(chips);
    m_portCount = kMaxPorts;
    setLinkByte(SAllChipIdx(0), 0);
}

bool CInputBoardSimulatorVGAOrCVBS::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0));
    logNetportLinkInfo(linked);
    return linked;
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorVGAOrCVBS::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    const uint8_t chip = record.chipIdx();
    if (chip == 0 && record.boardType() == m_boardType) {
        return updateMainFpga(record);
    }
    if (chip >= kFirstDecoder && chip <= kLastDecoder) {
        updateDecoder(record);
    }
    return {};
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorVGAOrCVBS::updateMainFpga(const F2A::tagSBoardInfo& record)
{
    // The fixed minimum comes first so that the count byte can be read; the second length test
    // then uses that count.
    if (dataTooShort(record, kMinMainDataLength, kSourceName, __LINE__)) {
        return {};
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const uint8_t count = record.u8(data);
    // A count above the maximum, or one whose port records the data does not
    // hold, is refused whole: not even the link byte is taken from such a record.
    if (count > kMaxPortRecords) {
        spdlog::error("输入端口数量大于最大数量{}", kMaxPortRecords);
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, __LINE__);
        return {};
    }
    // The length needed grows with the count: the offset of the first port plus one record length
    // for each port.
    if (dataTooShort(record, CInputPortRecord::kFirstPortOffset + CInputPortRecord::kLength * count, kSourceName,
                     __LINE__)) {
        return {};
    }
    setLinkByte(SAllChipIdx(0), record.u8(data + 12));
    std::set<ESubBoardChangeFlag> flags;
    for (uint8_t i = 0; i < count; ++i) {
        const CInputPortRecord portRecord(record, i);
        CInputPortRecord::SDecode how;
        how.speedLevel =
            TransFpgaPortSpeedToSoftwareNeed(record.boardType(), portRecord.signalType(), portRecord.speedBit());
        how.timingB = false;
        auto* port = getPortSimulator<CInputPortSimulator*>(SAllChipIdx(0), SFpgaChipPort(i));
        if (port == nullptr) {
            // The port type comes from the record's own signal type, as one card can mix VGA and
            // CVBS. A port that already exists is reused and not created again.
            port = CreateInputPortSimulator(portRecord.signalType(), SAllChipIdx(0), SFpgaChipPort(i));
        }
        const std::set<ESubBoardChangeFlag> changed = portRecord.applyTo(*port, how);
        flags.insert(changed.begin(), changed.end());
    }
    return flags;
}

void CInputBoardSimulatorVGAOrCVBS::updateDecoder(const F2A::tagSBoardInfo& record)
{
    if (dataTooShort(record, kMinDecoderDataLength, kSourceName, __LINE__)) {
        return;
    }
    const std::size_t at = F2A::tagSBoardInfo::kCommonLength + kPhaseOffset;
    uint8_t bytes[sizeof(F2A::SF2APhaseAdjust)];
    // The bytes are collected through u8 and then copied with memcpy, which avoids reading the
    // struct from an address that may not be aligned for it.
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = record.u8(at + i);
    }
    F2A::SF2APhaseAdjust reported;
    std::memcpy(&reported, bytes, sizeof(reported));
    // A report with bit 0 of its type set is not taken over: type 3 stops here, type 2 goes on.
    if ((reported.type & 0x01) != 0) {
        return;
    }
    // Chip 1 gives board port 0 and chip 4 gives port 3. The range test in updateVideoInfo keeps
    // the subtraction from wrapping: chip 0 would give 255.
    auto* port = getPortSimulator<CInputPortVGA*>(static_cast<uint8_t>(record.chipIdx() - kFirstDecoder));
    if (port == nullptr) {
        return;
    }
    F2A::SF2APhaseAdjust stored;
    port->getPhaseAdjustInfo(stored);
    // A setting the host fixed is not followed from the decoder.
    if ((stored.type & 0x01) != 0) {
        return;
    }
    // The host is told only when the set call returns true, and the upload names this card alone.
    if (port->setPhaseAdjustInfo(reported)) {
        auto push = std::make_shared<CUpload002b>("CUpload002b");
        push->setSubBoards({getBoardKey()});
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    }
}

EUnpackStatus CInputBoardSimulatorVGAOrCVBS::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("tarvik CInputBoardSimulatorVGAOrCVBS::matchFirmwarePack boardType {}", static_cast<int>(m_boardType));
    return CInputBoardSimulator::matchFirmwarePack(pack);
}
