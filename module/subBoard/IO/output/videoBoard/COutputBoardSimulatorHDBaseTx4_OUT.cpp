/*
 * Turns the records of a four-output HDBaseT card into link, port and temperature state, and
 * applies changes of its work mode. updateVideoInfo sorts records by chip: chip 0 gives the link
 * byte, which isNetportLinked judges later, and the lock counters, while chip 2 gives the entries
 * from which ports are created and their signal written. The stored work mode ties both halves
 * together: applyWorkMode picks the default timing from it, and updateVideoInfo adds a flag to
 * entries 2 and 3 while it is 1. A mode therefore has to be stored before it is applied.
 */
#include "module/subBoard/IO/output/videoBoard/COutputBoardSimulatorHDBaseTx4_OUT.h"

#include "core/interface/IDataToHost.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"
#include "module/subBoard/IO/output/detectAnswer/CDetect002e.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <vector>

namespace {
constexpr ESubBoardID kHDBaseTx4Out = CVideoOutputBoardSimulator::kHDBaseTOutType;
constexpr uint32_t kMaxPorts = 4;
constexpr uint8_t kFirstTransmitterChip = 3;
// The bounds are exclusive: a payload has to be longer than the number, so chip 0 needs at least
// 614 bytes.
constexpr std::size_t kChip0Bound = 613;
constexpr std::size_t kChip1Bound = 117;
// From 319 bytes on, an ARM record covers the four entries, which end at 30 + 4 * 64 = 286, and
// the temperature words at 302 to 309. updateTemperature uses the same number to tell long records
// from short ones.
constexpr std::size_t kArmBound = 318;
constexpr std::size_t kLockCounters = 602;
constexpr std::size_t kEntries = 30;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kOutputTemperatures = 302;
constexpr uint8_t kWorkMode4K60 = 1;
constexpr uint8_t kHalfRateFlag = 0x02;
constexpr const char* kSourceName = "COutputBoardSimulatorHDBaseTx4_OUT.cpp";

// Constructing this object during static initialisation registers the class for its board type;
// nothing else in the file refers to it.
const CSubBoardFactory::Register<COutputBoardSimulatorHDBaseTx4_OUT> s_register{kHDBaseTx4Out, BoardSet_Output};

// A transmitter's word always counts in sixteenths of a degree, whatever its format bits say.
CSubBoardSimulator::STemperature transmitterTemperature(uint16_t word)
{
    // Clears bits 13 and 14, then sets bit 14, and leaves the valid bit 15 and the reading alone:
    // 0xA190 becomes 0xC190.
    return CSubBoardSimulator::decodeTemperatureWord(static_cast<uint16_t>((word & ~0x6000) | 0x4000));
}
}  // namespace

COutputBoardSimulatorHDBaseTx4_OUT::COutputBoardSimulatorHDBaseTx4_OUT(uint16_t slot, ESubBoardID boardType,
                                                                       EBoardSET boardSet, uint8_t valid,
                                                                       CDeviceSimulator* device)
    : CVideoOutputBoardSimulator(slot, boardType, boardSet, valid, device)
{
    // The rest of the class depends on these indexes: records are sorted by them, and output i has
    // its transmitter at chip 3 + i, so output 3 belongs to chip 6.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_FPGA},
                        {SAllChipIdx(2), BoardChipType_ARM},
                        {SAllChipIdx(3), BoardChipType_HDBaseTReceiver},
                        {SAllChipIdx(4), BoardChipType_HDBaseTReceiver},
                        {SAllChipIdx(5), BoardChipType_HDBaseTReceiver},
                        {SAllChipIdx(6), BoardChipType_HDBaseTReceiver}});
    setCtrlVideoInterfacArmChip(SAllChipIdx(2));
    m_portCount = kMaxPorts;
    initLinkStates({0, 1, 2});
}

bool COutputBoardSimulatorHDBaseTx4_OUT::paramToJson(nlohmann::json& json)
{
    spdlog::info("COutputBoardSimulatorHDBaseTx4_OUT slot{} board{} toJson", m_slot, static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::paramToJson(json);
}

bool COutputBoardSimulatorHDBaseTx4_OUT::loadParamFromJson(const nlohmann::json& json)
{
    spdlog::info("COutputBoardSimulatorHDBaseTx4_OUT slot{} board{} loadDataFromJson", m_slot,
                 static_cast<int>(m_boardType));
    return CVideoOutputBoardSimulator::loadParamFromJson(json);
}

bool COutputBoardSimulatorHDBaseTx4_OUT::isNetportLinked()
{
    // Tests for an exact pattern, not for one bit: 0x01 and 0x09 count as linked, 0x03 and 0x05 do
    // not, because bits 1 and 2 must be clear.
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x07) == 0x01;
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t COutputBoardSimulatorHDBaseTx4_OUT::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    const uint8_t result = checkLinkOfChips(record, {0}, m_boardType);
    spdlog::debug("hyxsubboard COutputBoardSimulatorHDBaseTx4_OUT::updateVideoInfo boardType:{}, connect:{}",
                  static_cast<int>(record.boardType()), linkByte(SAllChipIdx(0)));
    return result;
}

EUnpackStatus COutputBoardSimulatorHDBaseTx4_OUT::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::debug("hyxsubboard COutputBoardSimulatorHDBaseTx4_OUT::isValidFirmwarePack boardType {}",
                  static_cast<int>(m_boardType));
    // The sharing among chips 3 to 6 follows whatever the matching gives; the caller gets the
    // result of the matching alone.
    const EUnpackStatus result = CSubBoardSimulator::matchFirmwarePack(pack);
    firmwarePackReuse({SAllChipIdx(3), SAllChipIdx(4), SAllChipIdx(5), SAllChipIdx(6)});
    return result;
}

bool COutputBoardSimulatorHDBaseTx4_OUT::updateBoardVersion(const F2A::tagSBoardInfo& record)
{
    // Names CSubBoardSimulator explicitly, so an override in the direct base class would be passed
    // over.
    return CSubBoardSimulator::updateBoardVersion(record);
}

// The result does not tell whether something was stored: readings of other chips and of long ARM
// records are handed on too and still give false.
bool COutputBoardSimulatorHDBaseTx4_OUT::updateTemperature(const F2A::tagSBoardInfo& record)
{
    if (m_boardType != kHDBaseTx4Out || !record.inPlace()) {
        return false;
    }
    const uint16_t word = record.temperatureWord();
    const uint8_t chipIdx = record.chipIdx();
    spdlog::debug("qmd_temp slot:{} boardType:{} chipIdx:{} chipType:{} valid:{} temp:{}", record.slot(),
                  static_cast<int>(record.boardType()), chipIdx, (word >> 13) & 0x3, (word >> 15) & 0x1, word & 0x3FF);
    // Builds the stored form of one reading, with sign and size kept apart: bit 0 of the flags
    // means valid, bit 1 means zero or below. A valid scaled value of -40 gives flags 0x3 and
    // temperature 40.
    const auto recordOf = [this](uint8_t chip, const STemperature& t) {
        const auto [chipType, sameTypeIdx] = getSameTypeChipIdx(SAllChipIdx(chip));
        tagSBoardTempChipInfo info;
        info.chipType = chipType;
        info.allChipIdx = chip;
        info.sameTypeChipIdx = sameTypeIdx.value;
        info.flags = static_cast<uint16_t>((t.valid ? 0x1 : 0x0) | (t.scaled <= 0 ? 0x2 : 0x0));
        info.temperature = static_cast<uint16_t>(std::abs(t.scaled));
        return info;
    };
    const tagSBoardTempChipInfo own = recordOf(chipIdx, decodeTemperatureWord(word));
    if (chipIdx != 2) {
        UpdateChipTempInfo(own);
        return false;
    }
    const std::size_t payload = payloadLength(record);
    if (payload <= kArmBound) {
        return UpdateChipTempInfo(own);
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    for (uint8_t i = 0; i < kMaxPorts; ++i) {
        // The words are two bytes apart, so output 2 is read at 302 + 4 = 306 and stored for chip
        // 5. A word with bit 15 clear is skipped, so nothing is written for that transmitter.
        const uint16_t output = record.u16(data + kOutputTemperatures + 2 * i);
        if ((output & 0x8000) == 0) {
            continue;
        }
        const STemperature t = transmitterTemperature(output);
        UpdateChipTempInfo(recordOf(static_cast<uint8_t>(kFirstTransmitterChip + i), t));
        spdlog::debug("HDBTportTempInfoOut111, slot:{}, videoIdx:{}, temp:{}", record.slot(), i, t.scaled);
    }
    UpdateChipTempInfo(own);
    return false;
}

std::set<ESubBoardChangeFlag> COutputBoardSimulatorHDBaseTx4_OUT::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> changes;
    // A record of another board type leaves before isAudioOut is cleared, so it changes nothing
    // here.
    if (record.boardType() != kHDBaseTx4Out) {
        return changes;
    }
    isAudioOut = false;
    spdlog::debug("hyxsubboard COutputBoardSimulatorHDBaseTx4_OUT::updateVideoInfo boardType:{}, chipIdx:{}",
                  static_cast<int>(record.boardType()), record.chipIdx());
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    switch (record.chipIdx()) {
        case 0:
            spdlog::debug(
                "hyxsubboard 111 COutputBoardSimulatorHDBaseTx4_OUT::updateVideoInfo boardType:{}, "
                "connect:{}, size1:{}, size2:{}",
                static_cast<int>(kHDBaseTx4Out), linkByte(SAllChipIdx(0)), kChip0Bound + 1, payloadLength(record));
            if (payloadRefused(record, kChip0Bound, kSourceName, __LINE__)) {
                return changes;
            }
            setLinkByte(SAllChipIdx(0), record.u8(data + 12));
            spdlog::debug(
                "hyxsubboard 222 COutputBoardSimulatorHDBaseTx4_OUT::updateVideoInfo boardType:{}, "
                "connect:{}",
                static_cast<int>(kHDBaseTx4Out), linkByte(SAllChipIdx(0)));
            // Chip 0 counts the display locks of every output, by the output's port on its chip.
            readLockCounters(record, nullptr, kLockCounters);
            return changes;
        // Chip 1's record goes through the length check, but nothing from it is stored here, and
        // the set of changes stays empty either way.
        case 1: payloadRefused(record, kChip1Bound, kSourceName, __LINE__); return changes;
        case 2: break;
        default: return changes;
    }
    if (payloadRefused(record, kArmBound, kSourceName, __LINE__)) {
        return changes;
    }
    spdlog::debug("hyxsubboard portcnt:{}, m_maxPortCnt:{}", record.u8(data), m_portCount);
    const uint8_t mode = getHDbaseTOutWorkMode();
    // Runs over four entries whatever the count byte says, which is just logged. The length check
    // covers them: entry 3 starts at 30 + 3 * 64 = 222.
    for (uint8_t p = 0; p < kMaxPorts; ++p) {
        const std::size_t entry = data + kEntries + kEntrySize * p;
        // Byte 0 of an entry is the port type, byte 1 the output's index and byte 2 holds the
        // signal bit. The port is looked up by that index, not by the entry's position.
        const uint8_t index = record.u8(entry + 1);
        CVideoOutputPortSimulator* port = getPortSimulator<CVideoOutputPortSimulator*>(index);
        if (port == nullptr) {
            spdlog::debug("hyxsubboard createVideoOutputPortSimulator portcnt:{}, boardType:{}", kMaxPorts,
                          record.u8(entry));
            port = createVideoOutputPortSimulator(record.u8(entry), SAllChipIdx(2), SFpgaChipPort(index));
            // The card never renumbers its outputs: each is found by the index its entry names, so a
            // record repeated never adds an output again.
            port->setPortIdxToBoard(index);
        }
        auto flags = static_cast<uint8_t>(record.u8(entry + 2) & 0x01);
        // Here the position in the record decides, not the index. Entry 3 with its signal bit set
        // gives 0x03 in mode 1 and 0x01 in mode 0.
        if (mode == kWorkMode4K60 && (p == 2 || p == 3)) {
            flags |= kHalfRateFlag;
        }
        spdlog::debug("hyxsubboard signalInfo.flags.d8:{}", flags);
        writeVideoSignal(*port, flags, changes);
    }
    return changes;
}

bool COutputBoardSimulatorHDBaseTx4_OUT::setHDBTOutWorkMode(uint8_t mode, uint16_t cmdId, const tagSInterface& from)
{
    // Has to come before applyWorkMode, which is given no mode and reads the stored one.
    if (!setHDbaseTOutWorkMode(mode)) {
        return false;
    }
    spdlog::info("setHDBTOutWorkMode HDBT output board slot:{}, workMode:{}", m_slot, mode);
    applyWorkMode(true, cmdId, from);
    return true;
}

// The mode argument reaches nothing but the log; what is sent follows the mode already stored on
// the card.
bool COutputBoardSimulatorHDBaseTx4_OUT::updateHDBTOutByMode(uint8_t mode, uint16_t cmdId, const tagSInterface& from)
{
    spdlog::info("updateHDBTOutByMode HDBT output board slot:{}, workMode:{}", m_slot, mode);
    applyWorkMode(false, cmdId, from);
    return true;
}

// Collects the screens that use this card, sends their output areas, then the card's own frames,
// and at the end pushes the gathered messages to the hosts. With change set it also takes the card
// off those screens, resets the default timing and saves.
void COutputBoardSimulatorHDBaseTx4_OUT::applyWorkMode(bool change, uint16_t cmdId, const tagSInterface& from)
{
    const SBoard key = getBoardKey();
    IDataToHost::PushList pushes;
    // Marks a message with the id and interface of the request and queues it; nothing goes out
    // before the push at the end.
    auto stamped = [&](std::shared_ptr<IDataToHost> push) {
        push->setCmdIDAndInterface(cmdId, from);
        pushes.push_back(std::move(push));
    };
    std::vector<std::shared_ptr<COutputGroup>> screens;
    for (uint8_t i = 0; i < m_portCount; ++i) {
        // Any link of this chain may be missing, as for an output on no screen, and that output is
        // then skipped. Without a device no screen is found, but the card's own messages are still
        // built.
        auto* card = m_device != nullptr
                         ? m_device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(m_slot, m_boardType, 1)
                         : nullptr;
        auto* port = card != nullptr ? card->getPortSimulator<CVideoOutputPortSimulator*>(i) : nullptr;
        const std::shared_ptr<COutputGroup> screen = port != nullptr ? port->getOutputGroup() : nullptr;
        COutputGroupOutPort* mapping = screen != nullptr ? screen->getOutputPort() : nullptr;
        if (mapping == nullptr) {
            continue;
        }
        if (change) {
            // An earlier output of the same screen may have removed the card's areas already.
            if (!mapping->removeOutputPortAreaBySboard(key)) {
                // With outputs 0 and 1 on one screen, output 0 removes the areas and lists the
                // screen, and output 1 ends here, so a mode change lists the screen once.
                continue;
            }
            spdlog::info("CHostToArmFrame040a03 removeOutputPortAreaBySboard slot:{}, i:{}", m_slot, i);
        }
        // On a mode change the removal is already done here, so the messages below cannot describe
        // the screen with the card still on it.
        const SScreenGroupId id = screen->getOutputGroupIdx();
        auto size = std::make_shared<CUpload0034>("CUpload0034");
        size->setOutputGroups({id});
        stamped(size);
        auto areas = std::make_shared<CUpload0035>("CUpload0035");
        areas->setOutputPortAreas(id);
        stamped(areas);
        auto ids = std::make_shared<CUpload0033>("CUpload0033");
        ids->setParamID(EOGParamCntType::outputPort, id);
        stamped(ids);
        screens.push_back(screen);
    }
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (!screens.empty() && engine != nullptr) {
        std::set<EFpgaParam> params{ogVideoOutputArea};
        engine->SetParamToFpga(params, screens, false);
    }
    if (change) {
        // Comes before the bit width frames and the 0096 message, so whatever they take from the
        // default timing already belongs to the new mode.
        SetEDID(getHDbaseTOutWorkMode() == kWorkMode4K60 ? DefaultEDID_4K60 : DefaultEDID_4K30);
    }
    CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setOGOutputBitWidth_ex({key}));
    auto timing = std::make_shared<CUpload0096>("CUpload0096");
    timing->setSubBoards({key});
    stamped(timing);
    if (engine != nullptr) {
        engine->setFiberOutputMode(m_slot, m_boardType);
    }
    auto modes = std::make_shared<CUpload002e>("CUpload002e");
    modes->setSubBoards({key});
    stamped(modes);
    if (change) {
        // The mode and its timing must survive a power-off that comes right after the command.
        SStoreParamItem({this}, {}, true).activeSaveThread();
    }
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
}
