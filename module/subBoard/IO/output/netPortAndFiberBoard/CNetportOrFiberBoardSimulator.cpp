// The branch of the cards that drive LED receiving cards (net ports in the card's file, the record
// steps both families share) and its fibre branch (mode, numbering, main outputs, chip selection).
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

using json = nlohmann::json;

namespace {
// Counted from the end of the record's common part, so checkLinkOfChips reads record byte
// kCommonLength + 12.
constexpr std::size_t kLinkByteOffset = 12;
// Forty ports take five mask bytes; maskBit40 answers off for port numbers from 40 up.
constexpr unsigned kMaskPorts = 40;
// Device-wide numbers per output slot.
constexpr uint16_t kFiberPortsPerSlot = 4;
constexpr uint16_t kNetportsPerSlot = 40;
// The transfer kinds that also address a fibre card's chip 0.
constexpr uint8_t kFiberChipZeroKinds[] = {101, 102};
}  // namespace

// ---- CNetportOrFiberBoardSimulator

std::vector<CNetportSimulator*> CNetportOrFiberBoardSimulator::getNetports() const
{
    return getPortSimulators<CNetportSimulator*>();
}

// The base class writes its part first, then the live net ports go in as one array, in the order
// getNetports gives them. keepAbsentStoredPorts runs last because it works on the JSON that
// already holds that array.
bool CNetportOrFiberBoardSimulator::paramToJson(json& j)
{
    COutputBoardSimulator::paramToJson(j);
    json ports = json::array();
    for (CNetportSimulator* port : getNetports()) {
        json element;
        port->paramToJson(element);
        ports.push_back(std::move(element));
    }
    j["outputBoardInfo"]["portInfo"] = std::move(ports);
    keepAbsentStoredPorts(j);
    return true;
}

// Returns true on every path, even when the base class turns the JSON down, so the result does not
// tell a caller whether anything was loaded. CFiberBoardSimulator asks COutputBoardSimulator again
// for that reason.
bool CNetportOrFiberBoardSimulator::loadParamFromJson(const json& j)
{
    if (!COutputBoardSimulator::loadParamFromJson(j)) {
        return true;
    }
    const auto info = j.find("outputBoardInfo");
    // Without an object under this key there is no port list to read, and the ports keep what they
    // hold.
    if (info == j.end() || !info->is_object()) {
        return true;
    }
    loadStoredPorts(j);
    return true;
}

// The first path has to name the array that paramToJson writes, outputBoardInfo.portInfo; if one
// of them changes, the other must follow.
CIOBoardSimluator::SStoredPortList CNetportOrFiberBoardSimulator::storedPortList() const
{
    return {"/outputBoardInfo/portInfo", "/port/port_portIdx", nullptr, "/audioIdx"};
}

// Offers every stored entry to every net port and leaves the matching to the port, so the order of
// the entries does not have to follow the order of the ports.
void CNetportOrFiberBoardSimulator::applyStoredPorts(const json& entries,
                                                     const std::vector<CAbstractPortSimulator*>& ports)
{
    for (CAbstractPortSimulator* port : ports) {
        // The list may hold ports of other kinds; the cast yields null for them and they are
        // skipped.
        auto* netport = dynamic_cast<CNetportSimulator*>(port);
        if (netport == nullptr) {
            continue;
        }
        // Each net port takes the entry that names its index and passes over the others.
        for (const json& entry : entries) {
            netport->loadParamFromJson(entry);
        }
    }
}

// A record that ends with its common part counts as having no payload, and extensionLength() is
// not asked in that case.
std::size_t CNetportOrFiberBoardSimulator::payloadLength(const F2A::tagSBoardInfo& record)
{
    return record.len() == F2A::tagSBoardInfo::kCommonLength ? 0 : record.extensionLength();
}

// Returns true when the record is too short to use. The bound itself is refused: with a bound of
// 227, a payload of 227 bytes is logged and refused while 228 bytes pass. Callers test this before
// they read payload bytes at fixed offsets.
bool CNetportOrFiberBoardSimulator::payloadRefused(const F2A::tagSBoardInfo& record, std::size_t bound,
                                                   const char* file, int line)
{
    if (payloadLength(record) > bound) {
        return false;
    }
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", file, line);
    return true;
}

// Reads one port's bit from a five-byte mask that starts at the given payload offset, lowest bit
// first. Port 13 is bit 5 of the second byte, since 13 / 8 is 1 and 13 % 8 is 5. The payload
// length has to be checked by the caller.
bool CNetportOrFiberBoardSimulator::maskBit40(const F2A::tagSBoardInfo& record, std::size_t offset, unsigned port)
{
    if (port >= kMaskPorts) {
        return false;
    }
    const std::size_t at = F2A::tagSBoardInfo::kCommonLength + offset + port / 8;
    return ((record.u8(at) >> (port % 8)) & 0x01) != 0;
}

// A chip with no stored byte reads as 0, which means no link bit is set, and the lookup adds no
// entry to the map.
uint8_t CNetportOrFiberBoardSimulator::linkByte(SAllChipIdx chip) const
{
    const auto found = m_netportLinkMap.find(chip);
    return found != m_netportLinkMap.end() ? found->second : 0;
}

void CNetportOrFiberBoardSimulator::setLinkByte(SAllChipIdx chip, uint8_t byte)
{
    m_netportLinkMap[chip] = byte;
}

// Gives each listed chip a zero byte, so the card counts as unlinked until records have brought
// the bits its isNetportLinked asks for.
void CNetportOrFiberBoardSimulator::initLinkStates(std::initializer_list<uint8_t> chips)
{
    for (uint8_t chip : chips) {
        m_netportLinkMap[SAllChipIdx(chip)] = 0;
    }
}

// Stores the byte of a matching record before asking isNetportLinked, so the answer already
// includes it. A record of another chip, or of another board type when ownTypeOnly is set, changes
// no byte, but the link is still judged again from the stored ones and the error code set or
// cleared to match.
uint8_t CNetportOrFiberBoardSimulator::checkLinkOfChips(const F2A::tagSBoardInfo& record,
                                                        std::initializer_list<uint8_t> chips, bool ownTypeOnly)
{
    if ((!ownTypeOnly || record.boardType() == m_boardType) &&
        std::find(chips.begin(), chips.end(), record.chipIdx()) != chips.end()) {
        setLinkByte(SAllChipIdx(record.chipIdx()), record.u8(F2A::tagSBoardInfo::kCommonLength + kLinkByteOffset));
    }
    if (isNetportLinked()) {
        removeErrorCode(BoardError_FpgaLinkDown);
        return BoardError_None;
    }
    addErrorCode(BoardError_FpgaLinkDown);
    return BoardError_FpgaLinkDown;
}

// ---- CFiberBoardSimulator

bool CFiberBoardSimulator::paramToJson(json& j)
{
    CNetportOrFiberBoardSimulator::paramToJson(j);
    j["outputBoardInfo"]["fibermode"] = getFirberOutPutMode();
    return true;
}

// The parent's result is true in every case, so COutputBoardSimulator's loader is called a second
// time just to learn whether it accepts the JSON. That loader therefore runs twice for each load.
bool CFiberBoardSimulator::loadParamFromJson(const json& j)
{
    CNetportOrFiberBoardSimulator::loadParamFromJson(j);
    // A file of another card leaves the mode alone, as it leaves the ports.
    if (!COutputBoardSimulator::loadParamFromJson(j)) {
        return true;
    }
    const json& info = j["outputBoardInfo"];
    // A missing mode or one that is not an integer keeps the present setting.
    if (const auto mode = info.find("fibermode"); mode != info.end() && mode->is_number_integer()) {
        setFiberOutputMode(static_cast<uint8_t>(mode->get<int64_t>()));
    }
    return true;
}

void CFiberBoardSimulator::init()
{
    setFiberOutputMode(0);
}

// Returns false only if the given mode equals the stored one. A mode above kMaxFiberOutputMode is
// stored as 0 and returns true.
bool CFiberBoardSimulator::setFiberOutputMode(uint8_t mode)
{
    spdlog::info("CFiberBoardSimulator::setFiberOutputMode firberMode{}", mode);
    if (mode == m_fiberOutputMode) {
        return false;
    }
    m_fiberOutputMode = mode > kMaxFiberOutputMode ? 0 : mode;
    return true;
}

uint8_t CFiberBoardSimulator::getFirberOutPutMode() const
{
    const uint8_t mode = m_fiberOutputMode;
    spdlog::info("tarvik CFiberBoardSimulator::getFirberOutPutMode {}", mode);
    return mode;
}

// Adds chip 0 to the groups the base class built and keeps what they already hold; a card without
// a chip 0 gets the base groups unchanged.
CSubBoardSimulator::ChipGroups CFiberBoardSimulator::getChipSimulators(BetweenArmAndFpga1 selector)
{
    ChipGroups groups = CSubBoardSimulator::getChipSimulators(selector);
    if (GetChipSimluator(SAllChipIdx(0)) != nullptr) {
        for (uint8_t kind : kFiberChipZeroKinds) {
            groups[static_cast<BetweenArmAndFpga1>(kind)][m_boardType].insert(SAllChipIdx(0));
        }
    }
    return groups;
}

// Numbers fibres across the whole card and net ports per chip. With k = 2, the second fibre gets 1
// on the card and 4 * 2 + 1 = 9 device-wide, and a chip's fourteenth net port gets 13 and 40 * 2 +
// 13 = 93. It has to run again whenever ports were added, because every number follows from the
// sorted position.
bool CFiberBoardSimulator::updateAllPortIdx()
{
    CDeviceSimulator* device = m_device;
    if (device == nullptr || device->getFirstSubBoardSimulator<CBackBoardSimulator*>(1) == nullptr) {
        return false;
    }
    CDeviceSlotConfig* slots = device->getSlotConfig();
    // Without a slot configuration the card is numbered as if it sat in output slot 0.
    const int k = slots != nullptr ? slots->GetOutputSlotIndex(m_slotToFpga) : 0;
    std::vector<CFiberPortSimulator*> fibres = getPortSimulators<CFiberPortSimulator*>();
    // Of two ports on one chip port the later in card order comes first, so it gets the lower number.
    std::reverse(fibres.begin(), fibres.end());
    // The sort has to be stable; otherwise ports with equal keys could lose the reversed order set
    // up just before.
    std::stable_sort(fibres.begin(), fibres.end(), [](const CFiberPortSimulator* a, const CFiberPortSimulator* b) {
        return std::make_tuple(a->GetChipIdx().value, a->GetPortIdxToChip().value) <
               std::make_tuple(b->GetChipIdx().value, b->GetPortIdxToChip().value);
    });
    // The counters outlive the fibre loop, so a chip's net ports count on from one fibre to the
    // next: after a fibre with ten, the next one starts at 10.
    std::map<uint8_t, uint16_t> netportOfChip;
    uint16_t n = 0;
    for (CFiberPortSimulator* fibre : fibres) {
        fibre->setPortIdxToBoard(static_cast<uint8_t>(n));
        fibre->SetGlobalPortIdx(SGlobalPort(static_cast<uint16_t>(kFiberPortsPerSlot * k + n)));
        ++n;
        for (CNetportSimulator* net : fibre->getNetportSimulators()) {
            uint16_t& j = netportOfChip[net->GetChipIdx().value];
            net->setPortIdxToBoard(static_cast<uint8_t>(j));
            net->SetGlobalPortIdx(SGlobalPort(static_cast<uint16_t>(kNetportsPerSlot * k + j)));
            ++j;
        }
    }
    return true;
}

// Only the net ports under the first fibre, in card order, count as main outputs; a card without
// fibres gives an empty list.
std::vector<COutputPortSimulator*> CFiberBoardSimulator::getMainOutputPortSimulators()
{
    std::vector<COutputPortSimulator*> main;
    const std::vector<CFiberPortSimulator*> fibres = getPortSimulators<CFiberPortSimulator*>();
    if (!fibres.empty()) {
        for (CNetportSimulator* net : fibres.front()->getNetportSimulators()) {
            main.push_back(net);
        }
    }
    return main;
}

// Goes through the fibres because the net ports hang below them. A chip without net ports has no
// entry in the map.
std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> CFiberBoardSimulator::GetPortWithChipIdx()
{
    std::map<SAllChipIdx, std::vector<COutputPortSimulator*>> byChip;
    for (CFiberPortSimulator* fibre : getPortSimulators<CFiberPortSimulator*>()) {
        for (CNetportSimulator* net : fibre->getNetportSimulators()) {
            byChip[net->GetChipIdx()].push_back(net);
        }
    }
    return byChip;
}

// Finds or creates, so repeated records for the same chip and port reuse one object and `created`
// is true only on the call that made it.
CFiberPortSimulator* CFiberBoardSimulator::fiberPortAt(SAllChipIdx chip, uint8_t port, bool& created)
{
    created = false;
    if (auto* found = getPortSimulator<CFiberPortSimulator*>(chip, SFpgaChipPort(port))) {
        return found;
    }
    created = true;
    return createPortSimulator<CFiberPortSimulator>(COutputPortSimulator::kFiberPortType, chip, SFpgaChipPort(port),
                                                    this);
}

// Searches this fibre alone. Callers pass a number that runs on over all fibres of the card, such
// as 10 * i + j, not the position within the fibre.
CNetportSimulator* CFiberBoardSimulator::netportUnder(CFiberPortSimulator& fibre, SAllChipIdx chip, uint16_t number,
                                                      bool& created)
{
    created = false;
    if (auto* found = fibre.getNetportSimulator(chip, SFpgaChipPort(number))) {
        return found;
    }
    created = true;
    return fibre.CreateNetportSimulator(chip, SFpgaChipPort(number), &fibre);
}

namespace {
constexpr uint8_t kFiberKindByte = 0x82;
constexpr uint8_t kState1Bit = 0x02;
constexpr uint8_t kState2Bit = 0x20;
constexpr uint8_t kSecondStateBit = 0x40;

// Packs the states into one byte: connect with state2 gives 0x01 | 0x20 = 0x21, and all four
// together give 0x63.
uint8_t infoFlagOf(bool connect, bool state1, bool state2, bool secondState)
{
    return static_cast<uint8_t>((connect ? 0x01 : 0) | (state1 ? kState1Bit : 0) | (state2 ? kState2Bit : 0) |
                                (secondState ? kSecondStateBit : 0));
}
}  // namespace

// Takes the speed from the port itself, so writing the link states leaves the speed as it was. The
// callers take a true result as a change and raise their flag on it.
bool CFiberBoardSimulator::writeFiberInfo(CFiberPortSimulator& fibre, uint8_t netports, bool connect, bool state1,
                                          bool state2)
{
    tagSFobNetportOrNobInfoData info;
    info.kind = {kFiberKindByte, netports};
    info.speed = fibre.GetPortSpeed();
    info.infoFlag = infoFlagOf(connect, state1, state2, false);
    return fibre.SetPortInfo(info);
}

// Same speed rule as for a fibre, but the kind bytes keep their default and the second state can
// be set.
bool CFiberBoardSimulator::writeNetportInfo(CNetportSimulator& port, bool connect, bool state1, bool state2,
                                            bool secondState)
{
    tagSFobNetportOrNobInfoData info;
    info.speed = port.GetPortSpeed();
    info.infoFlag = infoFlagOf(connect, state1, state2, secondState);
    return port.SetPortInfo(info);
}
