/*
 * Runs an input card whose four ports work either independently or as two exclusive pairs. Records
 * of chip 0 carry the port data for both FPGAs, while temperatures come chip by chip, the
 * receivers' values riding in the ARM's longer records. The stored work mode decides the pairing
 * in updateMutexPort. Switching it goes through applyWorkMode, which turns the ports off, sends
 * the card its frames, pushes the new state to the host and last starts the waits that bring the
 * ports back.
 */
#include "module/subBoard/IO/input/CInputBoardSimulatorHDBaseTx4_IN.h"

#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/input/CDetect002d.h"
#include "module/subBoard/IO/input/CHDBaseTx4FwUpgrade.h"
#include "module/subBoard/IO/input/CInputPortRecord.h"
#include "module/subBoard/IO/input/CInputSignalSettle.h"
#include "module/subBoard/IO/input/detectAnswer/CDetect002c.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/port/CVideoPortSelect.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
constexpr ESubBoardID kBoardType = CInputBoardSimulatorHDBaseTx4_IN::kBoardType;
constexpr uint32_t kMaxPorts = 4;
constexpr uint8_t kReceiverChipType = 5;
// Receivers take the four chip indexes from here, one per port: port 0 is chip 3 and port 3 is
// chip 6. matchFirmwarePack lists the same indexes by hand and has to follow a change.
constexpr uint8_t kFirstReceiverChip = 3;
constexpr EBoardTag kTagHDBaseT{9};
constexpr std::size_t kMinDataLength = 528;
// Receiver temperatures follow the ARM chip's own data only in its longer records.
constexpr std::size_t kReceiverTemperatureData = 584;
// Four 16-bit words start here, one per receiver. The last one covers offsets 576 and 577, inside
// the 584 bytes required above.
constexpr std::size_t kReceiverTemperatureOffset = 570;
constexpr EHDBTInWorkMode kWorkMode4K = 2;
constexpr const char* kSourceName = "CInputBoardSimulatorHDBaseTx4_IN.cpp";

// Input video of a card; and what a work-mode change sends beside the power-on set.
constexpr EFpgaParam kParamInputVideo = static_cast<EFpgaParam>(20);
constexpr EFpgaParam kParamWorkModeExtra = static_cast<EFpgaParam>(34);

// The factory logs the registration.
const CSubBoardFactory::Register<CInputBoardSimulatorHDBaseTx4_IN> s_registration{kBoardType, BoardSet_Input};

// Receivers always report in the fixed-point format, whatever their format bits say.
uint16_t asFixedPointWord(uint16_t word)
{
    // Replaces bits 13 and 14 with the value 2 and leaves the valid bit and the reading alone:
    // 0xA12C becomes 0xC12C.
    return static_cast<uint16_t>((word & ~0x6000U) | 0x4000U);
}
}  // namespace

CInputBoardSimulatorHDBaseTx4_IN::CInputBoardSimulatorHDBaseTx4_IN(uint16_t slot, ESubBoardID boardType,
                                                                   EBoardSET boardSet, uint8_t valid,
                                                                   CDeviceSimulator* device)
    : CPort2Sel1BoardBoardSimulator(slot, boardType, boardSet, valid, device)
{
    std::map<SAllChipIdx, EBoardChipType> chips{{SAllChipIdx(0), BoardChipType_FPGA},
                                                {SAllChipIdx(1), BoardChipType_FPGA},
                                                {SAllChipIdx(2), BoardChipType_ARM}};
    for (uint8_t p = 0; p < kMaxPorts; ++p) {
        chips[SAllChipIdx(kFirstReceiverChip + p)] = static_cast<EBoardChipType>(kReceiverChipType);
    }
    InitChipSimulators(chips);
    m_portCount = kMaxPorts;
    // Both FPGAs start with a link byte of 0, so isNetportLinked has a defined value for each
    // before the first record.
    setLinkByte(SAllChipIdx(0), 0);
    setLinkByte(SAllChipIdx(1), 0);
    m_boardTags.insert(kTagHDBaseT);
    if (isSlotValid()) {
        for (uint16_t s : double4KInputSlots()) {
            spdlog::info("CInputBoardSimulatorHDBaseTx4_IN::CInputBoardSimulatorHDBaseTx4_IN 4k slot:{}", s);
        }
        // Has to run before the error codes are read below, since the log line depends on its
        // result.
        checkDouble4KSlot();
        if (getErrorCode().count(BoardError_SlotUnsupported) != 0) {
            spdlog::info("CInputBoardSimulatorHDBaseTx4_IN unsupport_slot slot:{}", m_slot);
        }
    }
    m_supportSelectVideo = true;
}

bool CInputBoardSimulatorHDBaseTx4_IN::checkSlot()
{
    const bool base = CInputBoardSimulator::checkSlot();
    // Both checks run before their results are joined. Written as one expression with ||, a true
    // base result would skip the double-4K check.
    const bool double4K = checkDouble4KSlot();
    return base || double4K;
}

bool CInputBoardSimulatorHDBaseTx4_IN::isNetportLinked()
{
    const bool linked = isLinkUp(SAllChipIdx(0)) && isLinkUp(SAllChipIdx(1));
    logNetportLinkInfo(linked);
    return linked;
}

uint8_t CInputBoardSimulatorHDBaseTx4_IN::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0, 1});
}

CInputPortSimulator* CInputBoardSimulatorHDBaseTx4_IN::CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                                                SFpgaChipPort chipPort)
{
    if (type != kPortType) {
        spdlog::error("CInputBoardSimulatorHDBaseTx4_IN::CreateInputPortSimulator error, portType=0x{:x}", type);
        return nullptr;
    }
    return CInputBoardSimulator::CreateInputPortSimulator(type, chip, chipPort);
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDBaseTx4_IN::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    // A record from another chip brings no port data here but still renumbers the ports. The
    // return value is empty even if the numbering changed.
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        updateAllPortIdx();
        return {};
    }
    if (dataTooShort(record, kMinDataLength, kSourceName, __LINE__)) {
        return {};
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    setLinkByte(SAllChipIdx(0), record.u8(data + 12));
    // The announced count is not trusted: the card always has four port records, two per chip.
    storeUid(record);
    // The entries of chip 1's ports also arrive in chip 0's record, so the chip is worked out from
    // the entry number: entry 1 belongs to chip 0, entry 2 to chip 1.
    return updatePortRecords(record, kMaxPorts, [](uint8_t p) { return SAllChipIdx(p < 2 ? 0 : 1); });
}

std::set<ESubBoardChangeFlag> CInputBoardSimulatorHDBaseTx4_IN::updatePortInfo(SAllChipIdx& chip, uint8_t portIdx,
                                                                               const CInputPortRecord& record,
                                                                               uint8_t /*signalFlag*/)
{
    auto* port = portOfRecord(chip, portIdx, record);
    // No port could be found or made for this entry. It is dropped with a log line and reports no
    // change.
    if (port == nullptr) {
        spdlog::error("CSubBoardSimulator::updatePortInfo chipIdx:{}, portType:{} boardType:{}", chip.value,
                      record.signalType(), static_cast<int>(m_boardType));
        return {};
    }
    return applyFourKRecord(*port, record, true);
}

bool CInputBoardSimulatorHDBaseTx4_IN::passTemperature(uint8_t chipIdx, uint16_t word)
{
    const STemperature temperature = decodeTemperatureWord(word);
    const auto [chipType, sameTypeIdx] = getSameTypeChipIdx(SAllChipIdx(chipIdx));
    tagSBoardTempChipInfo info;
    info.chipType = chipType;
    info.allChipIdx = chipIdx;
    info.sameTypeChipIdx = sameTypeIdx.value;
    // The sign travels in bit 1 because the temperature below is stored as an absolute value. A
    // valid -25 gives flags 3 and temperature 25, a valid 305 gives flags 1. Zero also sets bit 1.
    info.flags = static_cast<uint16_t>((temperature.valid ? 0x1 : 0x0) | (temperature.scaled < 1 ? 0x2 : 0x0));
    info.temperature = static_cast<uint16_t>(std::abs(temperature.scaled));
    return UpdateChipTempInfo(info);
}

bool CInputBoardSimulatorHDBaseTx4_IN::updateTemperature(const F2A::tagSBoardInfo& record)
{
    if (m_boardType != kBoardType || !record.inPlace()) {
        return false;
    }
    const uint16_t word = record.temperatureWord();
    const uint8_t chipIdx = record.chipIdx();
    spdlog::debug("qmd_temp slot:{} boardType:{} chipIdx:{} chipType:{} valid:{} temp:{}", m_slot,
                  static_cast<int>(m_boardType), chipIdx, (word >> 13) & 0x3, (word >> 15) & 0x1, word & 0x3FF);
    // The FPGAs' own records end here. False does not mean that the temperature stayed the same:
    // the value is stored and the result of the comparison is dropped.
    if (chipIdx != 2) {
        passTemperature(chipIdx, word);
        return false;
    }
    // A shorter ARM record has no receiver words, so only the ARM's own value is stored. This is
    // the one path that returns whether the value changed.
    if (dataLength(record) < kReceiverTemperatureData) {
        return passTemperature(chipIdx, word);
    }
    const std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    for (uint8_t p = 0; p < kMaxPorts; ++p) {
        const uint16_t receiver = record.u16(data + kReceiverTemperatureOffset + 2U * p);
        // Without the valid bit the word is skipped, and the receiver keeps the temperature stored
        // last.
        if ((receiver & 0x8000) == 0) {
            continue;
        }
        const uint16_t fixed = asFixedPointWord(receiver);
        passTemperature(static_cast<uint8_t>(kFirstReceiverChip + p), fixed);
        spdlog::debug("HDBTportTempInfoIn111, slot:{}, videoIdx:{}, temp:{}", m_slot, p,
                      decodeTemperatureWord(fixed).scaled);
    }
    // The ARM's own word keeps its format bits; only the receivers' words are rewritten.
    passTemperature(chipIdx, word);
    return false;
}

bool CInputBoardSimulatorHDBaseTx4_IN::updateAllPortIdx()
{
    // The ports are numbered first, because the loop below picks the exchange channel by the board
    // index.
    const bool changed = CPort2Sel1BoardBoardSimulator::updateAllPortIdx();
    for (CInputPortSimulator* port : getPortSimulators<CInputPortSimulator*>()) {
        port->setExchangeIdx(port->GetPortIdxToBoard() < 2 ? 0 : 1);
    }
    return changed;
}

bool CInputBoardSimulatorHDBaseTx4_IN::updateMutexPort(CAbstractPortSimulator* port)
{
    auto* input = dynamic_cast<CInputPortSimulator*>(port);
    // A port that is not an input has no partner to set, which counts as success.
    if (input == nullptr) {
        return true;
    }
    const uint8_t idx = input->GetPortIdxToBoard();
    spdlog::debug("updateMutexPort HDBT workMode:{}, idx:{}", getHDbaseTInWorkMode(), idx);
    CInputPortSimulator* partner = nullptr;
    if (getHDbaseTInWorkMode() == kWorkMode4K) {
        partner = getPortSimulator<CInputPortSimulator*>(static_cast<uint8_t>(idx % 2 == 0 ? idx + 1 : idx - 1));
    }
    // Outside mode 2 this passes null, which drops a partner left over from that mode. Without it
    // two inputs would stay exclusive after the card returned to four independent ones.
    input->setMutexPort(partner);
    return true;
}

bool CInputBoardSimulatorHDBaseTx4_IN::setHDBTInWorkMode(EHDBTInWorkMode mode, uint16_t sequence, tagSInterface from)
{
    spdlog::info("setHDBTInWorkMode HDBT slot:{}, workMode:{}", m_slot, mode);
    // The new mode is stored before applyWorkMode runs, so code that asks for the work mode during
    // the switch, such as updateMutexPort, already gets the new one.
    if (!setHDbaseTInWorkMode(mode)) {
        return false;
    }
    applyWorkMode(mode, sequence, from, true);
    return true;
}

bool CInputBoardSimulatorHDBaseTx4_IN::updateHDBTInByMode(EHDBTInWorkMode mode, uint16_t sequence, tagSInterface from)
{
    // The mode passed in should be the stored one: applyWorkMode works from this argument, while
    // updateMutexPort reads the card's own value.
    applyWorkMode(mode, sequence, from, false);
    return true;
}

void CInputBoardSimulatorHDBaseTx4_IN::applyWorkMode(EHDBTInWorkMode mode, uint16_t sequence, const tagSInterface& from,
                                                     bool change)
{
    const char* const name = change ? "setHDBTInWorkMode" : "updateHDBTInByMode";
    const SBoard key = getBoardKey();
    // Each helper may be null, and the steps that need it are then left out. Without a device no
    // port is found either, yet the pushes still go out and a real change is still saved.
    CDeviceSimulatorHelper* hub = m_device != nullptr ? m_device->getDeviceSimulatorHelper() : nullptr;
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManger() : nullptr;

    // Starts with the card itself; the basic data joins when an input group changes. It is used
    // only for a real change.
    std::set<IBaseStoreParam*> saves{this};
    IDataToHost::PushList pushes;
    // Stamps a push with the request's sequence and interface and queues it. Nothing reaches the
    // host until the single call near the end, so the order of these calls is the order of the
    // list.
    auto stamped = [&](std::shared_ptr<IDataToHost> push) {
        push->setCmdIDAndInterface(sequence, from);
        pushes.push_back(std::move(push));
    };
    auto modes = std::make_shared<CUpload002d>("CDetect002d");
    modes->setSubBoards({key});
    stamped(modes);

    // Keeps what a wait needs between hold, in the port loop, and start, after the card has its
    // frames: the source, the generation that hold returned and the screens showing the input.
    struct SSettle {
        CVideoSource* source;
        uint64_t generation;
        std::vector<std::shared_ptr<COutputGroup>> screens;
    };
    CInputSignalSettle* const settle = CInputSignalSettle::getInstance();
    std::vector<SSettle> settles;
    for (uint8_t i = 0; i < kMaxPorts; ++i) {
        // The port is looked up through the card the device holds for this slot, not through this
        // object. A missing card, port or source skips that port only, and the others still
        // switch.
        auto* card = m_device != nullptr
                         ? m_device->getSubBoardSimulator<CPort2Sel1BoardBoardSimulator*>(m_slot, m_boardType, 1)
                         : nullptr;
        auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(i) : nullptr;
        if (port == nullptr) {
            spdlog::error("{} get nullptr port, slot:{}, board:{}, videoIdx:{}", name, m_slot,
                          static_cast<int>(m_boardType), i);
            continue;
        }
        CVideoSource* source = port->getVideoSource();
        if (source == nullptr) {
            spdlog::error("{} get nullptr pVideoSource, slot:{}, board:{}, videoIdx:{}", name, m_slot,
                          static_cast<int>(m_boardType), i);
            continue;
        }
        std::vector<std::shared_ptr<COutputGroup>> showing;
        // The screens that have this input in a layer are noted before the port is turned off, and
        // are handed to its wait later.
        if (screens != nullptr) {
            for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
                COutputGroupLayer* layer = screen != nullptr ? screen->getLayer() : nullptr;
                if (layer != nullptr && layer->isInputPortInLayer(source->getInputPortSimulator())) {
                    showing.push_back(screen);
                }
            }
        }
        // In mode 2 the even port of each pair starts as the active one: ports 0 and 2 are
        // selected, 1 and 3 are not. In the other modes both arguments are false.
        port->getVideoSelectActive()->setSelectActiveFlag(mode == kWorkMode4K && i % 2 == 0, mode == kWorkMode4K);
        const bool groupsChanged = basic != nullptr && basic->updateInputGroup(port);
        spdlog::info("{} slot:{}, board:{}, change:{}, select:{}", name, m_slot, static_cast<int>(m_boardType),
                     groupsChanged, port->getVideoSelectActive()->getSelectActiveFlag());
        // Each port whose groups change queues its own push, while the set keeps the basic data in
        // the save just once.
        if (groupsChanged) {
            stamped(std::make_shared<CUpload35b1>("CUpload35b1"));
            saves.insert(basic);
        }
        // Taken before the port goes off. The generation has to reach start unchanged, as it ties
        // the wait to this hold.
        const uint64_t generation = settle->hold(source);
        port->setPortEnable(false);
        // A resend skips this block, so it leaves the EDID set on the source untouched.
        if (change) {
            if (engine != nullptr) {
                std::set<EFpgaParam> params{kParamInputVideo};
                engine->SetParamToFpga(params, std::list<SBoard>{key}, false);
            }
            // The mode number doubles as the default EDID number, so mode 2 selects EDID 2. A new
            // mode needs a matching EDID value.
            source->setVideoEDID(static_cast<EDefaultEDID>(mode));
        }
        // Sent on a resend as well. On a change it must stay behind setVideoEDID, so that the
        // source already has its new EDID.
        CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setInputVideoEDID_ex(m_slot, m_boardType, i));
        settles.push_back({source, generation, std::move(showing)});
    }

    std::set<std::shared_ptr<COutputGroup>> used = getBeUsedOutputGroupByPort();
    // The set is ordered by pointer, which differs from run to run. Sorting by group index gives
    // the host the layer pushes in a stable order.
    std::vector<std::shared_ptr<COutputGroup>> usedInOrder(used.begin(), used.end());
    std::sort(usedInOrder.begin(), usedInOrder.end(),
              [](const auto& a, const auto& b) { return a->getOutputGroupIdx().value < b->getOutputGroupIdx().value; });
    if (engine != nullptr) {
        // The link-mode frames carry the mode to the card's FPGAs.
        engine->setFiberOutputMode(m_slot, m_boardType);
        std::set<EFpgaParam> params = CArmToFpgaFrame::getPowerOnParamFlag();
        params.insert(kParamWorkModeExtra);
        engine->SetParamToFpga(params, std::list<SBoard>{key}, false);
    }
    // Only mode 2 sets active flags, so the push about them is left out in the other modes.
    if (mode == kWorkMode4K) {
        auto active = std::make_shared<CUpload002c>("CDetect002c");
        active->setSubBoards({key});
        stamped(active);
    }
    for (const std::shared_ptr<COutputGroup>& screen : usedInOrder) {
        auto layers = std::make_shared<CUpload0036>("CUpload0036");
        layers->setOutputGroups({screen->getOutputGroupIdx()});
        stamped(layers);
    }
    if (change) {
        // The mode reaches the card file as boardWorkMode.
        SStoreParamItem(saves, {}, true).activeSaveThread();
    }
    // One list in a fixed order: the work modes, a push per port with changed groups, the active
    // inputs in mode 2, then the layers of each screen in use.
    IDataToHost::pushSharedPtrToHost(pushes, UploadMethod_Active);
    // The waits start once the card has its frames, so no port comes back on
    // before its card runs in the new mode.
    for (SSettle& wait : settles) {
        settle->start(wait.source, wait.generation, std::move(wait.screens), key,
                      CInputSignalSettle::workModeRelease(key));
    }
}

EUnpackStatus CInputBoardSimulatorHDBaseTx4_IN::matchFirmwarePack(tagSFirmwarePack* pack)
{
    spdlog::info("CSubBoardSimulator::isValidFirmwarePack boardType:{}", static_cast<int>(m_boardType));
    // The base matches the pack before its blocks are shared between chips. The status returned is
    // the base's own, and the sharing below does not alter it. Chip 2, the single ARM, has no chip
    // to share with and is in neither list.
    const EUnpackStatus status = CPort2Sel1BoardBoardSimulator::matchFirmwarePack(pack);
    firmwarePackReuse({SAllChipIdx(0), SAllChipIdx(1)});
    firmwarePackReuse({SAllChipIdx(3), SAllChipIdx(4), SAllChipIdx(5), SAllChipIdx(6)});
    return status;
}

std::vector<CSubBoardSimulator::SUpgradeItem> CInputBoardSimulatorHDBaseTx4_IN::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t sequence,
    tagSInterface& iface, CEventCreator* creator)
{
    // The items argument is not used; the upgrade steps come from the selected processors alone.
    return createUpgradeItemsOf<CHDBaseTx4FwUpgrade>(selected, sequence, iface, creator);
}
