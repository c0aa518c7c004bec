/*
 * Carries out host commands that set the brightness, screen area, receiving-card layout and
 * disable flag of output ports. A working handler reads its payload by byte offset, finds the card
 * or port in the device model and asks CCardStartGate before it changes that model, so a refused
 * request leaves the ports as they were. It then sends the new state through CArmToFpgaFrame; the
 * brightness, area and layout handlers also queue a save, and the first two push fresh answers to
 * the host. The layout handlers reply with a status, while the others return no frames of their
 * own.
 */
#include "module/subBoard/IO/output/htaFrameProcess/COutputPortLayoutCommands.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/CDetect0035.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/errorCode/CErrorCode.h"
#include "runtime/factory/CDifferenceTypeFactory.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {
CObjectFactory::Register1<CHostToArmFrame0b0100> s_register0b0100("CHostToArmFrame0b0100");
CObjectFactory::Register1<CHostToArmFrame0b0200> s_register0b0200("CHostToArmFrame0b0200");
CObjectFactory::Register1<CHostToArmFrame0b3000> s_register0b3000("CHostToArmFrame0b3000");
CObjectFactory::Register1<CHostToArmFrame0b3200> s_register0b3200("CHostToArmFrame0b3200");
CObjectFactory::Register1<CHostToArmFrame0b3300> s_register0b3300("CHostToArmFrame0b3300");
CObjectFactory::Register1<CHostToArmFrame0b3301> s_register0b3301("CHostToArmFrame0b3301");
CObjectFactory::Register1<CHostToArmFrame0b3401> s_register0b3401("CHostToArmFrame0b3401");
CObjectFactory::Register1<CHostToArmFrame0b3402> s_register0b3402("CHostToArmFrame0b3402");
CObjectFactory::Register1<CHostToArmFrame0b3403> s_register0b3403("CHostToArmFrame0b3403");
CObjectFactory::Register1<CHostToArmFrame0b3601> s_register0b3601("CHostToArmFrame0b3601");
CObjectFactory::Register1<CHostToArmFrame0b3602> s_register0b3602("CHostToArmFrame0b3602");
CObjectFactory::Register1<CHostToArmFrame0b3701> s_register0b3701("CHostToArmFrame0b3701");
CObjectFactory::Register1<CHostToArmFrame0b3702> s_register0b3702("CHostToArmFrame0b3702");
CObjectFactory::Register1<CHostToArmFrame0bce00> s_register0bce00("CHostToArmFrame0bce00");
CObjectFactory::Register1<CHostToArmFrame0bed00> s_register0bed00("CHostToArmFrame0bed00");

using Bytes = std::vector<uint8_t>;

// Length of one receiving-card record as the port model and the FPGA frames take it. 0x0b33 00
// sends records packed at this length; 0x0b33 01 sends them in wider slots and has them cut or
// padded to it.
constexpr std::size_t kRecordLength = 10;
// Stride of 0x0b33 01: a block header and each record after it take one slot of this size, however
// long the record itself is.
constexpr std::size_t kSlotLength = 16;
constexpr uint16_t kMaxCards = 128;
// Slots copied at most per block. It lies above kMaxCards so that a layout which is too long is
// counted as such and refused, not quietly trimmed until it fits.
constexpr std::size_t kMaxRecordSlots = 256;
constexpr std::size_t kBlocksPerOutputSlot = 40;
constexpr auto kRefused = static_cast<uint16_t>(EErrorCode::invalid_argument);
constexpr auto kNoDevice = static_cast<uint16_t>(ReturnStatus_Failed);

// Little-endian: the bytes 34 12 give 0x1234. The checked at() throws when the buffer is too
// short, so a caller must have copied enough bytes first.
uint16_t le16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

uint32_t le32(const Bytes& b, std::size_t at)
{
    // The high half is widened before the shift: a uint16_t would be promoted to int, and 0x8000
    // << 16 does not fit a 32-bit int.
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}

// Refusals take this path too: the outcome is in the status, whatever the name of the called
// method says. The list stays empty when no reply frame could be made.
CBaseFrame::FrameList answer(CHostToArmBaseFrame& frame, uint16_t status)
{
    CBaseFrame::FrameList frames;
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(status), 0, nullptr, 0, true)) {
        frames.push_back(std::move(reply));
    }
    return frames;
}

// Passes a missing device on as a missing hub, so that callers need to test one pointer only.
CDeviceSimulatorHelper* hubOf(CDeviceSimulator* device)
{
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// Bytes of the disable bitmap of 0x0b34 03 by product; 0 for a product without one.
std::size_t bitmapBytes(EDeviceID id)
{
    switch (id) {
        case EDeviceID::Quillon: return 100;
        case EDeviceID::Tessel:
        case EDeviceID::Moraine: return 50;
        case EDeviceID::Larkin: return 25;
        default: return 0;
    }
}
}  // namespace

// ---- 0x0b02

CHostToArmFrame0b0200::CHostToArmFrame0b0200(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b0200::~CHostToArmFrame0b0200() = default;

// Sets the brightness of one port: slot in bytes 0-1, board type in byte 2, port in byte 5, value
// in bytes 6-7. An unknown card or port ends the command without a reply.
CBaseFrame::FrameList CHostToArmFrame0b0200::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    const uint16_t slot = le16(p, 0);
    const auto boardType = static_cast<ESubBoardID>(p[2]);
    CDeviceSimulator* device = getDeviceSimulator();
    auto* card =
        device != nullptr ? device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(slot, boardType, 1) : nullptr;
    auto* port = card != nullptr ? card->getPortSimulator<CVideoOutputPortSimulator*>(p[5]) : nullptr;
    if (port == nullptr) {
        return {};
    }
    // Must precede SetBright, or a refused request would already have altered the port. The card
    // is not null here, because the port was found through it.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    // When the port reports false, nothing is sent, pushed or saved.
    if (!port->SetBright(le16(p, 6))) {
        return {};
    }
    CArmToFpgaFrame::setOutputVideoBright(slot, boardType, 0);
    auto push = getSharedPtrUploadObj<CUpload0094>();
    push->setSubBoards({SBoard{slot, boardType}});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
    // The brightness lives in the card's file: without a save it would be lost at power-off.
    SStoreParamItem({card}, {}, false).activeSaveThread();
    return {};
}

// ---- 0x0b30

CHostToArmFrame0b3000::CHostToArmFrame0b3000(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3000::~CHostToArmFrame0b3000() = default;

// Places one net port on its screen. The model is changed first; the screen that the port serves
// then decides what is sent to the FPGA and which answers are pushed.
CBaseFrame::FrameList CHostToArmFrame0b3000::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t index = le16(p, 0);
    // Position is signed and size is not: the bytes F6 FF FF FF give x = -10, but would give a
    // width of 4294967286.
    const SOutputPortArea area{static_cast<int32_t>(le32(p, 2)), static_cast<int32_t>(le32(p, 6)), le32(p, 10),
                               le32(p, 14)};
    spdlog::info("portIdx=0x{:02x}, x=0x{:02x}, y=0x{:02x}, width=0x{:02x}, height=0x{:02x}", index, area.x, area.y,
                 area.width, area.height);
    spdlog::info("tarvik CHostToArmFrame0b3000 GlobalNetport{}", index);
    CDeviceSimulator* device = getDeviceSimulator();
    CNetportSimulator* port = device != nullptr ? device->getGlobalNetportSimulator(SGlobalPort(index), 1) : nullptr;
    if (port == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, port->getParentBoard())) {
        return *refused;
    }
    if (!port->SetFobOrNobOutputPortArea(area)) {
        return {};
    }
    const auto [id, serves] = port->getOutputGroupId();
    CDeviceSimulatorHelper* hub = hubOf(device);
    COutputGroupManger* screens = hub != nullptr ? hub->getOgManager() : nullptr;
    // The id counts only when the second value is not 0; otherwise no screen is looked up and the
    // pointer stays null.
    const std::shared_ptr<COutputGroup> screen =
        serves != 0 && screens != nullptr ? screens->getOutputGroup(id) : nullptr;
    if (screen == nullptr) {
        return {};
    }
    std::set<EFpgaParam> params{ogNetPortArea, ogBrightness, ogOsd};
    // Takes the parameter set before it is sent, so the screen type can have its say in what
    // SetParamToFpga receives.
    screen->fitlerOutPosByScreenType(params);
    // The hub needs no test of its own: a screen can only have been found through it.
    if (CArmToFpgaFrame* engine = hub->getArmToFpgaFrame()) {
        engine->SetParamToFpga(params, {screen}, false);
    }
    auto areas = getSharedPtrUploadObj<Obsolete::CUpload0031>();
    // Both pushed answers are limited to the screen of this port.
    areas->setOutputPortAreas(id);
    auto portAreas = getSharedPtrUploadObj<CUpload0035>();
    portAreas->setOutputPortAreas(id);
    IDataToHost::pushSharedPtrToHost({areas, portAreas}, UploadMethod_Active);
    // The area is written with the port's card; the screen's port mapping goes with it.
    std::set<IBaseStoreParam*> saves{screen->getOutputPort()};
    if (CSubBoardSimulator* card = port->getParentBoard()) {
        saves.insert(card);
    }
    SStoreParamItem(saves, {}, false).activeSaveThread();
    return {};
}

// ---- 0x0b33 00

CHostToArmFrame0b3300::CHostToArmFrame0b3300(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3300::~CHostToArmFrame0b3300() = default;

// Replaces the receiving-card layout of one net port. The fixed head holds the port number (bytes
// 0-1), flags (2), layout (4) and record count (5-6); packed 10-byte records follow it.
CBaseFrame::FrameList CHostToArmFrame0b3300::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t index = le16(p, 0);
    const uint8_t flags = p[2];
    const uint8_t layout = p[4];
    const uint16_t declared = le16(p, 5);
    spdlog::info("CHostToArmFrame0b3300 portIdx=0x{:02x}, flag={},recCardCnt={}", index, flags, declared);
    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return answer(*this, kNoDevice);
    }
    CNetportSimulator* port = device->getGlobalNetportSimulator(SGlobalPort(index), 1);
    if (port == nullptr) {
        return answer(*this, kRefused);
    }
    if (auto refused = CCardStartGate::refuse(*this, port->getParentBoard())) {
        return *refused;
    }
    // A layout the port cannot hold would be sent to the card but lost at the next start.
    if (declared > kMaxCards) {
        spdlog::error("CHostToArmFrame0b3300 portIdx{} {} receiving cards refused, at most {}", index, declared,
                      kMaxCards);
        return answer(*this, kRefused);
    }
    // The comparison keeps the unsigned subtraction from wrapping to a huge length when the frame
    // is shorter than its head.
    const std::size_t received = getPayloadLen() > kPayloadLength ? getPayloadLen() - kPayloadLength : 0;
    // Only whole records that really arrived count: with 5 declared and 34 bytes received, 34 / 10
    // gives 3, and the last 4 bytes are left out.
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(declared, received / kRecordLength));
    const Bytes records = getDataCopiedVector(count * kRecordLength, kPayloadLength);
    spdlog::info("{}, layout, 01", "localProcess");
    // The count always matches the records passed with it; a count of 0 hands the port an empty
    // layout.
    port->SetComplexLayout(count, records);
    if (CSubBoardSimulator* card = port->getParentBoard()) {
        spdlog::info("{}, layout, 02", "localProcess");
        // The byte length fits its 16 bits, since at most 128 records of 10 bytes make 1280.
        CArmToFpgaFrame::setLayoutConnectionData({card->getBoardKey()}, port->GetGlobalPortIdx(), layout,
                                                 records.data(), static_cast<uint16_t>(records.size()),
                                                 static_cast<uint8_t>(flags & 0x01));
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
    return answer(*this, 0);
}

// ---- 0x0b33 01

CHostToArmFrame0b3301::CHostToArmFrame0b3301(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3301::~CHostToArmFrame0b3301() = default;

// Replaces the layouts of many net ports with one request. Each block is a 16-byte header followed
// by its declared number of 16-byte record slots. The loop updates the ports and collects frames
// and cards; sending and saving wait until every block has been read, so each is done once for the
// whole request.
CBaseFrame::FrameList CHostToArmFrame0b3301::localProcess()
{
    const Bytes head = getDataCopiedVector(kPayloadLength, 0);
    const uint32_t blocks = le32(head, 0);
    // Capped at the slot size, so that a record never reaches into the slot after it.
    const std::size_t recordLength = std::min<uint32_t>(le32(head, 4), kSlotLength);
    spdlog::info("CHostToArmFrame0b3301 netportCnt{} rcv{}", blocks, le32(head, 8));
    CDeviceSimulator* device = getDeviceSimulator();
    if (device == nullptr) {
        return answer(*this, kNoDevice);
    }
    const std::list<CNetportOrFiberBoardSimulator*> cards =
        device->getSubBoardSimulators<CNetportOrFiberBoardSimulator*>(1);
    // The layouts of every port come as one: a card still starting would load its file over its
    // part, so the request waits for it, as a whole.
    if (auto starting = CCardStartGate::refuse(*this, {cards.begin(), cards.end()})) {
        return *starting;
    }
    // Indexes the ports by device-wide number once, sparing a search through the cards for each
    // block. If two ports had the same number, emplace would keep the first.
    std::map<uint16_t, CNetportSimulator*> ports;
    for (CNetportOrFiberBoardSimulator* card : cards) {
        for (CNetportSimulator* port : card->getPortSimulators<CNetportSimulator*>()) {
            ports.emplace(port->GetGlobalPortIdx().getValue(), port);
        }
    }
    CDeviceSlotConfig* slots = device->getSlotConfig();
    // Ties the number of blocks to the hardware: 4 output slots allow 160 blocks. Without a slot
    // configuration the limit is 0 and no block is read.
    const std::size_t limit = kBlocksPerOutputSlot * (slots != nullptr ? slots->GetOutputSlots().size() : 0);

    // Every read stays inside the received bytes: a count that claims more ends with the frame.
    const std::size_t payload = getPayloadLen();
    // Even a record length of 0 asks for one received byte; otherwise a slot that begins exactly
    // at the end of the payload would still count as a record.
    const std::size_t taken = std::max<std::size_t>(recordLength, 1);
    std::map<std::pair<uint8_t, uint16_t>, CArmToFpgaFrame::FrameList> framesByCard;
    std::set<IBaseStoreParam*> saves;
    bool refused = false;
    std::size_t at = kPayloadLength;
    // A block needs its complete header within the payload. The loop ends at the claimed count,
    // the hardware limit or the end of the data, whichever comes first.
    for (std::size_t block = 0; block < blocks && block < limit && at + kSlotLength <= payload; ++block) {
        const Bytes header = getDataCopiedVector(kSlotLength, at);
        at += kSlotLength;
        const uint16_t index = le16(header, 0);
        const uint16_t declared = le16(header, 5);
        const auto found = ports.find(index);
        if (found == ports.end()) {
            // The records of an unknown port must still be stepped over, or the next header would
            // be read from the middle of them: 3 declared records move the offset by 48.
            at += kSlotLength * declared;
            continue;
        }
        Bytes records;
        std::size_t read = 0;
        // The offset advances in the loop header, so skipped slots are passed as well and the next
        // block is found even when records are left out.
        for (std::size_t slot = 0; slot < declared; ++slot, at += kSlotLength) {
            // Tests the record's own length, not the full slot, so a last record of 10 bytes
            // counts even when its 6 bytes of padding were not sent.
            if (slot >= kMaxRecordSlots || at + taken > payload) {
                continue;
            }
            Bytes record = getDataCopiedVector(recordLength, at);
            // Brings each record to 10 bytes: one of 8 gains two zero bytes, one of 16 loses its
            // last six.
            record.resize(kRecordLength);
            records.insert(records.end(), record.begin(), record.end());
            ++read;
        }
        // Refuses this block alone. The port keeps its former layout, the blocks after it are
        // still handled, and the final status reports the refusal.
        if (read > kMaxCards) {
            spdlog::error("CHostToArmFrame0b3301 portIdx{} {} receiving cards refused, at most {}", index, read,
                          kMaxCards);
            refused = true;
            continue;
        }
        CNetportSimulator* port = found->second;
        CSubBoardSimulator* card = port->getParentBoard();
        port->SetComplexLayout(static_cast<uint16_t>(read), records);
        // Without a card there is no address to send to and no file to save, so only the port
        // model takes the layout.
        if (card == nullptr) {
            continue;
        }
        saves.insert(card);
        // Returns the frames instead of sending them, which lets them be grouped by card first.
        CArmToFpgaFrame::FrameList frames = CArmToFpgaFrame::setLayoutConnectionData_ex(
            {card->getBoardKey()}, port->GetGlobalPortIdx(), header[4], records.data(),
            static_cast<uint16_t>(records.size()), static_cast<uint8_t>(header[2] & 0x01));
        // Blocks may name the ports of different cards in turn. Keyed by board type and slot, the
        // frames of one card gather in one list, in the order of their blocks.
        CArmToFpgaFrame::FrameList& cardFrames =
            framesByCard[{static_cast<uint8_t>(card->GetBoardType()), card->GetSlot()}];
        cardFrames.splice(cardFrames.end(), frames);
    }
    CArmToFpgaFrame::FrameList all;
    for (auto& [key, frames] : framesByCard) {
        // Joins the lists card after card, ordered by board type and then slot; splice moves the
        // frames without copying them.
        all.splice(all.end(), frames);
    }
    CArmToFpgaFrame::sendParallelFrames(all);
    // The set holds a card once however many of its ports were changed, so one save request covers
    // them all.
    if (!saves.empty()) {
        SStoreParamItem(saves, {}, false).activeSaveThread();
    }
    // A refused status does not mean that nothing happened: the layouts of the other ports have
    // been stored and sent.
    return answer(*this, refused ? kRefused : 0);
}

// ---- 0x0b34

CHostToArmFrame0b3401::CHostToArmFrame0b3401(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3401::~CHostToArmFrame0b3401() = default;

// Sets the disable value of every output port from one device-wide switch. The switch in the basic
// data is changed first, and the ports follow only if that change is reported as made.
CBaseFrame::FrameList CHostToArmFrame0b3401::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint8_t value = p[0];
    spdlog::info("CHostToArmFrame0b3401: disable={}", value);
    CDeviceSimulator* device = getDeviceSimulator();
    CDeviceSimulatorHelper* hub = hubOf(device);
    CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
    // Also covers a missing device, since the basic data is reached through it; the device is
    // therefore used below without another test.
    if (basic == nullptr) {
        return {};
    }
    // Every output port follows the switch: while any output card starts, the switch stays as it
    // was, so that a later request is not taken for a repeat. None of these commands answers.
    const std::list<COutputBoardSimulator*> cards = device->getSubBoardSimulators<COutputBoardSimulator*>(1);
    // The order matters: the || stops at a held request, so SetOutputNetport does not run and the
    // switch keeps its value.
    if (CCardStartGate::holds(*this, {cards.begin(), cards.end()}) || !basic->SetOutputNetport(value)) {
        return {};
    }
    for (COutputBoardSimulator* card : cards) {
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            port->SetDisable(value);
        }
    }
    // Called once after the loop, when all ports have their new value, not once per port.
    CArmToFpgaFrame::setDisableOutputPort();
    return {};
}

CHostToArmFrame0b3402::CHostToArmFrame0b3402(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3402::~CHostToArmFrame0b3402() = default;

// Sets the disable value of a single net port, given by its device-wide number; the FPGA is told
// only when SetDisable returns true.
CBaseFrame::FrameList CHostToArmFrame0b3402::localProcess()
{
    const Bytes p = getDataCopiedVector(kPayloadLength, 0);
    dumpFrame();
    const uint16_t index = le16(p, 0);
    spdlog::info("netportIdx={},disable={}", index, p[2]);
    CDeviceSimulator* device = getDeviceSimulator();
    CNetportSimulator* port = device != nullptr ? device->getGlobalNetportSimulator(SGlobalPort(index), 1) : nullptr;
    if (port == nullptr || CCardStartGate::holds(*this, {port->getParentBoard()})) {
        return {};
    }
    if (port->SetDisable(p[2])) {
        CArmToFpgaFrame::setDisableOutputPort();
    }
    return {};
}

CHostToArmFrame0b3403::CHostToArmFrame0b3403(std::string className) : CHostToArmFrame0b(std::move(className)) {}
CHostToArmFrame0b3403::~CHostToArmFrame0b3403() = default;

// Sets the disable flags of many net ports from a bitmap that follows a 16-bit count N. The ports
// are collected first, so that the gate can judge all their cards before any flag changes.
CBaseFrame::FrameList CHostToArmFrame0b3403::localProcess()
{
    CDeviceSimulator* device = getDeviceSimulator();
    const std::size_t bitmap = bitmapBytes(CDifferenceTypeFactory::getNowDeviceIDByJson());
    // A product without a bitmap ignores the command before any of the payload is read.
    if (device == nullptr || bitmap == 0) {
        return {};
    }
    const Bytes p = getDataCopiedVector(kPayloadLength + bitmap, 0);
    dumpFrame();
    // The bitmap ends with the product's size and with the received bytes, whatever N claims.
    const std::size_t received = getPayloadLen() > kPayloadLength ? getPayloadLen() - kPayloadLength : 0;
    // The smallest limit wins: N = 1000 with a 50-byte bitmap, of which 30 bytes arrived, gives
    // min(1000, 400, 240) = 240 ports. It also keeps i / 8 below the bitmap size in the loop that
    // reads the bits.
    const std::size_t count = std::min<std::size_t>({le16(p, 0), 8 * bitmap, 8 * received});
    // A missing port leaves the others as they were asked to be.
    std::vector<std::pair<std::size_t, CNetportSimulator*>> ports;
    std::vector<const CSubBoardSimulator*> cards;
    for (std::size_t i = 0; i < count; ++i) {
        if (CNetportSimulator* port = device->getGlobalNetportSimulator(SGlobalPort(static_cast<uint16_t>(i)), 1)) {
            // The bit number is kept beside the port, because after a gap the position in this
            // list no longer equals it.
            ports.emplace_back(i, port);
            cards.push_back(port->getParentBoard());
        }
    }
    // The bitmap is taken as a whole or not at all.
    if (CCardStartGate::holds(*this, cards)) {
        return {};
    }
    bool changed = false;
    for (const auto& [i, port] : ports) {
        // The lowest bit of a byte comes first: port 10 is bit 2 of the second bitmap byte, as 10
        // / 8 = 1 and 10 % 8 = 2.
        const auto value = static_cast<uint8_t>((p[kPayloadLength + i / 8] >> (i % 8)) & 0x01);
        // SetDisable stands left of the ||; the other way round, the first changed port would keep
        // all later ones from being set.
        changed = port->SetDisable(value) || changed;
    }
    if (changed) {
        CArmToFpgaFrame::setDisableOutputPort();
    }
    return {};
}

// Defines a command that is accepted but changes nothing and returns no frames. The semicolon-free
// uses below work because each expands to complete function definitions.
#define VORA_EMPTY_COMMAND(Name)                                                   \
    Name::Name(std::string className) : CHostToArmFrame0b(std::move(className)) {} \
    Name::~Name() = default;                                                       \
    CBaseFrame::FrameList Name::localProcess()                                     \
    {                                                                              \
        return {};                                                                 \
    }

VORA_EMPTY_COMMAND(CHostToArmFrame0b0100)
VORA_EMPTY_COMMAND(CHostToArmFrame0b3200)
VORA_EMPTY_COMMAND(CHostToArmFrame0b3601)
VORA_EMPTY_COMMAND(CHostToArmFrame0b3602)
VORA_EMPTY_COMMAND(CHostToArmFrame0b3701)
VORA_EMPTY_COMMAND(CHostToArmFrame0b3702)
VORA_EMPTY_COMMAND(CHostToArmFrame0bce00)
VORA_EMPTY_COMMAND(CHostToArmFrame0bed00)
#undef VORA_EMPTY_COMMAND
