// The two fibre cards on a C10 chip: four fibre ports of ten 10G net ports (0x92) or of two 5G net
// ports (0x96).
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputBoardSimulatorFiberx4_10G.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {
constexpr ESubBoardID kFiberx4_10G = static_cast<ESubBoardID>(0x92);
constexpr ESubBoardID kFiberx4_2x5G = static_cast<ESubBoardID>(0x96);
constexpr uint32_t kMaxPorts = 40;
constexpr uint32_t kMaxPorts2x5G = 8;
// The payload must be longer than this, so 456 bytes is the least accepted; the highest offset
// read below is 242.
constexpr std::size_t kRecordBound = 455;
constexpr std::size_t kLinkByte = 12;
// Five bytes, 226 to 230, directly followed by the connect mask at 231 to 235.
constexpr std::size_t kSecondStateMask = 226;
constexpr std::size_t kLinkMask40 = 231;
constexpr std::size_t kFiberCnt = 239;
constexpr std::size_t kFiberLinks = 241;
constexpr std::size_t kFiberStates = 242;
constexpr uint8_t kMaxFiberCnt = 4;
constexpr uint8_t kNetportSpeed = 1;
constexpr const char* kSourceName = "COutputBoardSimulatorFiberx4_10G.cpp";

// One registration for each board type, so the factory can build the two cards from their own
// classes although they share most of the code.
const CSubBoardFactory::Register<COutputBoardSimulatorFiberx4_10G> s_fiberx4_10G{kFiberx4_10G, BoardSet_Output};
const CSubBoardFactory::Register<COutputBoardSimulatorFiberx4_2x5G> s_fiberx4_2x5G{kFiberx4_2x5G, BoardSet_Output};
}  // namespace

// Sets the values for ten net ports a fibre. The derived two-port card runs this constructor first
// and then replaces the counts, but keeps the chips, the link state and the list of accepted board
// types.
COutputBoardSimulatorFiberx4_10G::COutputBoardSimulatorFiberx4_10G(uint16_t slot, ESubBoardID boardType,
                                                                   EBoardSET boardSet, uint8_t valid,
                                                                   CDeviceSimulator* device)
    : CFiberBoardSimulator(slot, boardType, boardSet, valid, device)
{
    spdlog::info("tarvik CFiberBoardSimulator_10G");
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA}, {SAllChipIdx(1), BoardChipType_ARM}});
    m_portCount = kMaxPorts;
    initLinkStates({0});
    m_netportCntPerFiber = 10;
    m_supportUpgradeBoardTypes = {0x92, 0x98, 0x99, 0x96, 0x97};
}

bool COutputBoardSimulatorFiberx4_10G::isNetportLinked()
{
    const bool linked = (linkByte(SAllChipIdx(0)) & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

// The type is cut to eight bits to match the list's elements before the search.
bool COutputBoardSimulatorFiberx4_10G::isSupportUpgrade(ESubBoardID boardType)
{
    return std::find(m_supportUpgradeBoardTypes.begin(), m_supportUpgradeBoardTypes.end(),
                     static_cast<uint8_t>(boardType)) != m_supportUpgradeBoardTypes.end();
}

// Supplies two callbacks, one that picks a pack for a chip and one that wraps chip and pack into a
// flash event, and leaves the building of the items to createUpgradeItems. The incoming item list
// is not used.
std::vector<CSubBoardSimulator::SUpgradeItem> COutputBoardSimulatorFiberx4_10G::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
    tagSInterface& iface, CEventCreator* creator)
{
    // Several sister boards' packs can fit one chip: the item's board type tells which to flash.
    // Only packs that passed their own check (status 0) are candidates.
    const auto choosePack = [](CChipSimulator& chip, const SRkUpgradeProcessor& item) -> tagSFirmwarePack* {
        // The first pack that fits wins, in the order of the chip's firmware list; with no match
        // the choice is null.
        for (const auto& [status, pack] : chip.GetFirmwareStatus()) {
            if (status != E_UnpackSuccess || pack == nullptr) {
                continue;
            }
            spdlog::info("COutputBoardSimulatorFiberx4_10G::creatChipUpgradeEvent board{} itemBoard{}",
                         static_cast<int>(pack->header.boardType), static_cast<int>(item.boardType));
            if (pack->header.boardType == item.boardType) {
                return pack;
            }
        }
        return nullptr;
    };
    // Captures cmdId, iface and creator by reference, so the callback must not be kept beyond this
    // call. Each event gets a list with just the one chip.
    const auto makeEvent = [&](const SRkUpgradeProcessor& chip, tagSFirmwarePack* pack) {
        return std::shared_ptr<CFwUpgradeBase>(std::make_shared<CFlashBoardFwUpgrade>(
            std::vector<SRkUpgradeProcessor>{chip}, pack, cmdId, iface, creator));
    };
    return createUpgradeItems(selected, creator, makeEvent, choosePack);
}

// Accepts the link byte only from chip 0 of a record with this card's own board type; other
// records just have the stored byte judged again.
uint8_t COutputBoardSimulatorFiberx4_10G::checkFpgaPhyLink(const F2A::tagSBoardInfo& record)
{
    return checkLinkOfChips(record, {0}, true);
}

// Compares with m_boardType instead of a constant, which lets the 0x96 card use the same reading.
// After the checks it stores the link byte, then walks the reported fibres and their net ports,
// creating what is missing. The returned flags tell whether port information changed.
std::set<ESubBoardChangeFlag> COutputBoardSimulatorFiberx4_10G::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.boardType() != m_boardType || record.chipIdx() != 0) {
        return flags;
    }
    if (payloadRefused(record, kRecordBound, kSourceName, __LINE__)) {
        return flags;
    }
    constexpr std::size_t data = F2A::tagSBoardInfo::kCommonLength;
    const SAllChipIdx chip(0);
    // Stored before the back board test, so the link state stays current even while no ports can
    // be built.
    setLinkByte(chip, record.u8(data + kLinkByte));
    uint8_t fiberCnt = record.u8(data + kFiberCnt);
    if (fiberCnt > kMaxFiberCnt) {
        spdlog::error("fiberCnt is error");
        // A count of 6 is logged and treated as 4, and the rest of the record is still used.
        fiberCnt = kMaxFiberCnt;
    }
    if (m_device == nullptr || m_device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return flags;
    }
    const uint8_t fibreLinks = record.u8(data + kFiberLinks);
    const uint8_t fibreStates = record.u8(data + kFiberStates);
    // Ten or two, depending on the class. The highest number reached is 10 * 3 + 9 = 39 or 2 * 3 +
    // 1 = 7, both within the 40 bits of the masks.
    const auto n = static_cast<uint16_t>(m_netportCntPerFiber);
    // Visits only the fibres the record counts. If an earlier record counted more, the extra ports
    // stay on the card with their last state.
    for (uint8_t i = 0; i < fiberCnt; ++i) {
        bool created = false;
        CFiberPortSimulator* fibre = fiberPortAt(chip, i, created);
        const bool connect = ((fibreLinks >> i) & 0x01) != 0;
        const bool state1 = ((fibreStates >> (2 * i)) & 0x01) != 0;
        // state1 and state2 sit side by side in the state byte: fibre 3 reads bits 6 and 7.
        const bool state2 = ((fibreStates >> (2 * i + 1)) & 0x01) != 0;
        if (writeFiberInfo(*fibre, static_cast<uint8_t>(n), connect, state1, state2)) {
            flags.insert(SubBoardChange_Video12);
            spdlog::info("tarvik COutputBoardSimulatorFiberx4_10G::updateVideoInfo infoFlag.member.connect{}",
                         connect ? 1 : 0);
        }
        for (uint16_t j = 0; j < n; ++j) {
            const auto m = static_cast<uint16_t>(n * i + j);
            CNetportSimulator* net = netportUnder(*fibre, chip, m, created);
            if (created) {
                spdlog::info(
                    "tarvik COutputBoardSimulatorFiberx4_10G pOutputPortSimulator->CreateNetportSimulator {} {} ",
                    chip.value, m);
            }
            // state1 and state2 are left off for the net ports here; they get a second state from
            // a mask of their own instead. Port 13 reads payload byte 232 for connect and 227 for
            // the second state, bit 5 in both.
            if (net != nullptr && writeNetportInfo(*net, maskBit40(record, kLinkMask40, m), false, false,
                                                   maskBit40(record, kSecondStateMask, m))) {
                flags.insert(SubBoardChange_Video12);
            }
        }
    }
    // New ports get their card and device-wide numbers here, so this has to follow the loops that
    // create them.
    updateAllPortIdx();
    return flags;
}

// The base constructor has already set ten net ports a fibre and a port count of 40, so both are
// overwritten here: four fibres with two each make 8.
COutputBoardSimulatorFiberx4_2x5G::COutputBoardSimulatorFiberx4_2x5G(uint16_t slot, ESubBoardID boardType,
                                                                     EBoardSET boardSet, uint8_t valid,
                                                                     CDeviceSimulator* device)
    : COutputBoardSimulatorFiberx4_10G(slot, boardType, boardSet, valid, device)
{
    spdlog::info("construct COutputBoardSimulatorFiberx4_2x5G::COutputBoardSimulatorFiberx4_2x5G");
    m_netportCntPerFiber = 2;
    m_portCount = kMaxPorts2x5G;
}

// The base reading goes first so that net ports created by this very record are included. The
// speed pass runs over whatever ports exist even when the base turned the record down.
std::set<ESubBoardChangeFlag> COutputBoardSimulatorFiberx4_2x5G::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags = COutputBoardSimulatorFiberx4_10G::updateVideoInfo(record);
    bool changed = false;
    for (CFiberPortSimulator* fibre : getPortSimulators<CFiberPortSimulator*>()) {
        for (CNetportSimulator* net : fibre->getSubPorts_ex<CNetportSimulator>()) {
            // The call stands left of the || so that it is made for every port; the other way
            // round, the first change would stop the remaining ports from being set.
            changed = net->SetPortSpeed(kNetportSpeed) || changed;
        }
    }
    if (changed) {
        flags.insert(SubBoardChange_VideoInfo);
    }
    return flags;
}
