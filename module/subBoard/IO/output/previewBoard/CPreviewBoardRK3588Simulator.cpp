/*
 * Models a preview card from what it reports. Information records create port simulators the first
 * time an entry names them, then refresh their link, address and signal state, and also carry the
 * serdes counters. Version notices arrive through the command object the constructor attaches to;
 * handling one may first create the card, and a changed version sends the preview parameters down
 * once the device is ready. Clearing a chip's stored version is what makes the following notice
 * count as changed. The counters have their own mutex, because they are replaced as a whole while
 * others may read them.
 */
#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/upgrade/CFlashBoardFwUpgrade.h"
#include "module/htaFrame/CChipNoticeCommands.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/IO/output/previewBoard/CRKPreviewBoardUpgrade.h"
#include "module/subBoard/tagSBoardInfo.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/log/CLogThrottle.h"

#include <spdlog/spdlog.h>

#include <array>
#include <tuple>

namespace {
// Every board-information answer (each second) asks for the counters; a card whose FPGA has none
// is no fault, and says so once a minute.
CLogThrottle& previewSerdesLines()
{
    // Built on the first call and shared by all cards of this class, so the limit applies to them
    // together and not per card.
    static CLogThrottle throttle(CLogThrottle::kPeriodic);
    return throttle;
}

constexpr const char* kSourcePath = "module/subBoard/IO/output/previewBoard/PreviewBoardRK3588Simulator";
constexpr uint8_t kNoticeRk3588 = 8;
constexpr uint8_t kNoticeEarlierBoard = 5;
constexpr auto kRk3588Type = static_cast<ESubBoardID>(0xC1);
constexpr auto kEarlierPreviewType = static_cast<ESubBoardID>(0xC0);
constexpr auto kPreviewInfo = static_cast<ESubBoardChangeFlag>(4);
constexpr auto kEchoInfo = static_cast<ESubBoardChangeFlag>(5);
constexpr auto kDhcpChange = static_cast<ESubBoardChangeFlag>(7);
constexpr auto kIpChange = SubBoardChange_Video9;
constexpr auto kNetportInfo = SubBoardChange_Video12;

// Attach and detach both look the command up here under the same name. The result may be null, so
// both callers test it.
CHostToArmFrame004100* versionCommand()
{
    return CObjectFactory::getUniqueObject<CHostToArmFrame004100*>("CHostToArmFrame004100");
}

// Reads four bytes with the lowest first: 0A 00 00 01 gives 0x0100000A. Each byte is widened
// before its shift, because a plain int would overflow when p[3] is 0x80 or more. The caller must
// guarantee four readable bytes.
uint32_t u32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

CPreviewBoardRK3588Simulator::CPreviewBoardRK3588Simulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet,
                                                           uint8_t valid, CDeviceSimulator* device)
    : CPreviewBoardSimulator(slot, boardType, boardSet, valid, device)
{
    // The base constructor has already run this with chip 1 as an FPGA. Here chip 1 is an ARM,
    // which is also the type setVersionNotify writes into that chip's version record.
    InitChipSimulators({{SAllChipIdx(0), BoardChipType_FPGA},
                        {SAllChipIdx(1), BoardChipType_ARM},
                        {SAllChipIdx(2), BoardChipType_ARM}});
    spdlog::info("tarvik CPreviewBoardRK3588Simulator::CPreviewBoardRK3588Simulator");
    // These two replace what the constructor arguments led to: the slot counts as matching until
    // checkSlot compares it.
    m_valid = 1;
    m_slotMatch = 1;
    // Link bits start at zero, so isNetportLinked answers false until a record has been read.
    m_netportLinkMap[SAllChipIdx(0)] = 0;
    if (CHostToArmFrame004100* command = versionCommand()) {
        command->AttachReceiver(this, ExecutionPriority_Normal);
    }
}

// The command was given a plain pointer to this object, so it has to be detached before the object
// goes away.
CPreviewBoardRK3588Simulator::~CPreviewBoardRK3588Simulator()
{
    if (CHostToArmFrame004100* command = versionCommand()) {
        command->DetachReceiver(this);
    }
}

// Keeps m_slotMatch and the mismatch error code in step. The result is that of the error-code
// call, not whether the slot matches.
bool CPreviewBoardRK3588Simulator::checkSlot()
{
    if (m_slot == kPreviewSlot) {
        m_slotMatch = 1;
        return removeErrorCode(BoardError_SlotMismatch);
    }
    m_slotMatch = 0;
    return addErrorCode(BoardError_SlotMismatch);
}

bool CPreviewBoardRK3588Simulator::isNetportLinked()
{
    // Only bit 0 of the stored byte counts: 0x03 is linked, 0x02 is not. A missing entry reads as
    // not linked.
    const auto found = m_netportLinkMap.find(SAllChipIdx(0));
    const bool linked = found != m_netportLinkMap.end() && (found->second & 0x01) != 0;
    logNetportLinkInfo(linked);
    return linked;
}

// Forgets the running version of one chip. An index without a chip or without a version record
// changes nothing.
void CPreviewBoardRK3588Simulator::resetChip(SAllChipIdx idx)
{
    spdlog::info("CSubBoardSimulator::resetChip; {}", 404);
    // Called from the upgrade's thread: the exclusive lock keeps the frame thread, which
    // updates records under the shared lock, away while the record changes.
    CChipSimulator* chip = GetChipSimluator(idx);
    std::unique_lock lock(m_chipMapMutex);
    tagSEachFpgaVersion* version = chip != nullptr ? chip->GetChipVersionInfo() : nullptr;
    if (version != nullptr) {
        spdlog::info("CSubBoardSimulator::resetChip {}", 408);
        // The next version notice then counts as a change.
        version->majorVersion = 0;
        version->minorVersion = 0;
    }
}

// Builds one upgrade event per processor, with the class chosen by chip index: 1 gets the RK
// upgrade, 0 and 2 the flash upgrade. The item list passed in is not used; the result holds only
// what was created here.
std::vector<CSubBoardSimulator::SUpgradeItem> CPreviewBoardRK3588Simulator::creatChipUpgradeEvent(
    std::vector<SUpgradeItem>& /*items*/, const std::vector<SRkUpgradeProcessor>& processors, uint16_t cmdId,
    tagSInterface& iface, CEventCreator* creator)
{
    std::vector<SUpgradeItem> created =
        createUpgradeItems(processors, creator, [&](const SRkUpgradeProcessor& chip, tagSFirmwarePack* pack) {
            // The event classes take a list, so each chip is wrapped in a list of its own and gets
            // a separate event.
            const std::vector<SRkUpgradeProcessor> chips{chip};
            std::shared_ptr<CFwUpgradeBase> event;
            switch (chip.allChipIdx.value) {
                case 0:
                case 2: event = std::make_shared<CFlashBoardFwUpgrade>(chips, pack, cmdId, iface, creator); break;
                case 1: event = std::make_shared<CRKPreviewBoardUpgrade>(chips, pack, cmdId, iface, creator); break;
                // Another index leaves the event null, and that null is what createUpgradeItems
                // receives.
                default: break;
            }
            return event;
        });
    spdlog::info("tarvik creatChipUpgradeEvent slot{} boardP{} m_chipUpgradeEvent size{}", m_slot,
                 static_cast<const void*>(this), created.size());
    return created;
}

// Reads the port table of chip 0's record and returns what changed. Records of other chips, a
// payload that is too short and a port count of zero all end with no flags and leave the ports as
// they are.
std::set<ESubBoardChangeFlag> CPreviewBoardRK3588Simulator::updateVideoInfo(const F2A::tagSBoardInfo& record)
{
    std::set<ESubBoardChangeFlag> flags;
    if (record.chipIdx() != 0) {
        return flags;
    }
    // A record of exactly 32 bytes is header only and counts as having no payload; the check below
    // then rejects it. A payload must be at least kPayloadSize bytes long to pass.
    const std::size_t length = record.len() == 32 ? 0 : record.extensionLength();
    if (length <= kPayloadSize - 1) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourcePath, 124);
        return flags;
    }
    // The payload as far as the record holds it, zero beyond.
    std::array<uint8_t, kPayloadSize> payload{};
    // The copy is bounded by the record's own length as well, not just by the extension length
    // checked above: a len of 100 gives at most 68 bytes.
    const std::size_t held = record.len() > 32 ? record.len() - 32U : 0U;
    for (std::size_t i = 0; i < payload.size() && i < held; ++i) {
        payload[i] = record.u8(32 + i);
    }
    // Stored before the port count is tested, so the link state is refreshed even by a record that
    // lists no ports.
    m_netportLinkMap[SAllChipIdx(0)] = payload[12];
    const std::size_t count = payload[kPortCountOffset];
    if (count == 0) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourcePath, 131);
        return flags;
    }
    // An entry count beyond the payload is cut to the entries it holds.
    const std::size_t entries = std::min(count, (payload.size() - kPortEntriesOffset) / kPortEntrySize);
    bool created = false;
    for (std::size_t i = 0; i < entries; ++i) {
        // Entry layout: port type at byte 0, chip port at byte 1, flags at byte 2 with the link in
        // bit 0. A netport entry adds DHCP in flag bit 1, then address, mask and gateway at bytes
        // 3, 7 and 11. Entries of other types are passed over.
        const uint8_t* entry = payload.data() + kPortEntriesOffset + kPortEntrySize * i;
        const uint8_t portType = entry[0];
        const SFpgaChipPort chipPort(entry[1]);
        const bool link = (entry[2] & 0x01) != 0;
        if (portType == kPortTypeNetport) {
            const uint8_t speed = TransFpgaPortSpeedToSoftwareNeed(m_boardType, kPortTypeNetport, 0);
            // The table comes in chip 0's record, but its ports are kept under chip 1. Lookup and
            // creation must use the same chip index, or each record would create the ports anew.
            auto* port = getPortSimulator<CPreviewNetportSimulator*>(SAllChipIdx(1), chipPort);
            if (port == nullptr) {
                port = createPortSimulator<CPreviewNetportSimulator>(kPortTypeNetport, SAllChipIdx(1), chipPort, this);
                spdlog::info(
                    "tarvik CPreviewBoardRK3588Simulator::updateVideoInfo CPreviewNetportSimulator "
                    "SFpgaChipPort(portIdx) {}",
                    i);
                created = true;
            }
            tagSFobNetportOrNobInfoData info;
            info.speed = speed;
            info.infoFlag = link ? 1 : 0;
            if (port->SetPortInfo(info)) {
                flags.insert(kNetportInfo);
            }
            if (port->SetDhcp((entry[2] & 0x02) != 0)) {
                flags.insert(kDhcpChange);
            }
            // All three setters run before the results are combined. Joined directly with ||, a
            // changed address would skip the mask and gateway.
            const bool ip = port->SetIp(u32At(entry + 3));
            const bool mask = port->SetMask(u32At(entry + 7));
            const bool gateway = port->SetGateWay(u32At(entry + 11));
            if (ip || mask || gateway) {
                flags.insert(kIpChange);
            }
        } else if (portType == kPortTypeVideoOut) {
            const uint8_t speed = TransFpgaPortSpeedToSoftwareNeed(m_boardType, kPortTypeVideoOut, 0);
            auto* port = getPortSimulator<CPreviewVideoOutputPortSimulator*>(SAllChipIdx(1), chipPort);
            if (port == nullptr) {
                port = createPortSimulator<CPreviewVideoOutputPortSimulator>(kPortTypeVideoOut, SAllChipIdx(1),
                                                                             chipPort, this);
                spdlog::info(
                    "tarvik CPreviewBoardRK3588Simulator::updateVideoInfo CPreviewVideoOutputPortSimulator "
                    "SFpgaChipPort(portIdx) {}",
                    i);
                created = true;
                // This goes into the board's own m_changeFlags, not into the returned set. Chip
                // port 1 raises the echo flag, other ports the preview flag.
                m_changeFlags.insert(chipPort.getValue() == 1 ? kEchoInfo : kPreviewInfo);
            }
            tagSVobEachSignalInfo signal;
            signal.bytes[0] = link ? 1 : 0;
            signal.bytes[1] = speed;
            if (port->SetSignalInfo(signal)) {
                flags.insert(SubBoardChange_Signal);
            }
            // The position in the table counts netport entries too. For output ports the numbering
            // after the loop replaces it.
            port->setPortIdxToBoard(static_cast<uint8_t>(i));
        }
    }
    // Runs after the loop so that ports created by this record are numbered along with the older
    // ones.
    updateAllPortIdx();
    if (created) {
        flags.insert(SubBoardChange_VideoInfo);
    }
    return flags;
}

// Numbers the output ports from 0 in order of chip, then chip port, whatever order they were
// created in: ports (1,3) and (1,1) get 1 and 0. Returns whether an index changed.
bool CPreviewBoardRK3588Simulator::updateAllPortIdx()
{
    std::map<std::pair<uint8_t, uint16_t>, COutputPortSimulator*> byKey;
    for (COutputPortSimulator* port : getOutputPortSimulators()) {
        // The later port of a shared key takes the index.
        byKey[{port->GetChipIdx().getValue(), port->GetPortIdxToChip().getValue()}] = port;
    }
    bool changed = false;
    uint8_t index = 0;
    for (const auto& [key, port] : byKey) {
        // The setter stands left of || so that it runs for each port. The other way round, the
        // first change would stop the renumbering.
        changed = port->setPortIdxToBoard(index++) || changed;
    }
    return changed;
}

void CPreviewBoardRK3588Simulator::updateSubBoardOtherInfo(const F2A::tagSBoardInfo& record)
{
    updateTransCeiverErrCodeInfo(record);
}

// Replaces the lane counters from chip 0's record. False means nothing was stored, and the
// counters of an earlier record stay in place.
bool CPreviewBoardRK3588Simulator::updateTransCeiverErrCodeInfo(const F2A::tagSBoardInfo& record)
{
    if (record.size() == 0 || record.chipIdx() != 0) {
        return false;
    }
    const uint16_t chipType = record.u16(6);
    if (chipType != kLaneChipType) {
        previewSerdesLines().log(spdlog::level::info,
                                 "PreviewBoard fpga chip type {} not support get transCeiver serdesInfo", chipType);
        return false;
    }
    std::map<uint8_t, tagSSerdesErrCodeInfo> lanes;
    for (std::size_t i = 0; i < kLanes; ++i) {
        // Each lane takes 8 bytes, so lane 2 starts 16 bytes after kLaneOffset.
        const std::size_t at = kLaneOffset + 8 * i;
        tagSSerdesErrCodeInfo entry;
        // The answer's three counters in its order: the u16 at entry bytes 6-7, the u16 at 4-5, the u32 at 0-3.
        entry.counter168 = record.u16(at + 6);
        entry.counter136 = record.u16(at + 4);
        // Joined from two u16 halves, low half first: 0x0001 then 0x0002 gives 0x00020001.
        entry.counter72 = static_cast<uint32_t>(record.u16(at)) | (static_cast<uint32_t>(record.u16(at + 2)) << 16);
        lanes[static_cast<uint8_t>(i)] = entry;
    }
    // The table is complete before the lock is taken, so the lock is held only for the move and a
    // reader sees either the old set or the new one, not a mixture.
    std::lock_guard<std::mutex> lock(m_transceiverMutex);
    m_transceiverErrCodes = std::move(lanes);
    return true;
}

// Returns a copy made under the lock, so the caller can go through it while a new record arrives.
std::map<uint8_t, tagSSerdesErrCodeInfo> CPreviewBoardRK3588Simulator::getTransCeiverErrCodeInfo() const
{
    std::lock_guard<std::mutex> lock(m_transceiverMutex);
    return m_transceiverErrCodes;
}

std::vector<COutputPortSimulator*> CPreviewBoardRK3588Simulator::getOutputPortSimulators()
{
    return getPortSimulators<COutputPortSimulator*>();
}

// Stores the version told by a notice on the first board of this class, which need not be the
// object called. False covers a notice for another chip type, a board that could not be created
// and a version that did not change.
bool CPreviewBoardRK3588Simulator::setVersionNotify(const tagSSetFrontPanelVersionInfo& notice)
{
    const uint8_t kind = notice.chipType();
    if (kind != kNoticeRk3588 && kind != kNoticeEarlierBoard) {
        return false;
    }
    CDeviceSimulator* device = m_device != nullptr ? m_device : CDeviceSimulator::getInstance();
    CPreviewBoardRK3588Simulator* board = device->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(0);
    if (board == nullptr) {
        // The notice can come before the card is known, so the card is created here with the type
        // its kind stands for. The cast gives null if another class was built for that type.
        board = dynamic_cast<CPreviewBoardRK3588Simulator*>(device->createSubBoardSimulator(
            kPreviewSlot, kind == kNoticeRk3588 ? kRk3588Type : kEarlierPreviewType, BoardSet_Preview, 1));
        if (board == nullptr) {
            return false;
        }
    }
    const uint8_t* n = notice.bytes.data();
    tagSEachFpgaVersion version;
    version.chipType = BoardChipType_ARM;
    version.allChipIdx = 1;
    version.sameTypeChipIdx = board->getSameTypeChipIdx(SAllChipIdx(1)).second.getValue();
    version.upgradeStatus = n[2];
    version.statusFlag = n[3];
    version.pcbVersion16 = 1;
    version.pcbVersion = 1;
    version.majorVersion = n[7];
    version.minorVersion = n[8];
    // Low byte first: n[9] = 0x34 and n[10] = 0x12 give 0x1234.
    version.value16 = static_cast<uint16_t>(n[9] | (n[10] << 8));
    version.programLengthHigh = u32At(n + 11);
    version.programLengthLow = n[15];
    version.value32 = u32At(n + 16);
    version.value16b = static_cast<uint16_t>(n[20] | (n[21] << 8));
    version.updated = 1;
    spdlog::info("tarvik CHostToArmFrame004100 majorVersion{} {}", n[7], n[8]);
    const bool changed = board->UpdateChipVersionInfo(version);
    CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
    // Repeated notices with the same version send nothing. Before the device parameters are ready
    // nothing is sent either, though the version is already stored.
    if (changed && hub != nullptr && hub->GetDeviceParamReady()) {
        if (CArmToFpgaFrame* engine = hub->getArmToFpgaFrame()) {
            std::set<EFpgaParam> params{previewLayout, previewEchoLayout, previewDisplayMode, previewEchoName};
            engine->SetParamToFpga(params, std::vector<std::shared_ptr<COutputGroup>>{}, false);
        }
    }
    spdlog::info("set preview rk version so change previw board param !");
    return changed;
}
