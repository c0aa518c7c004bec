/*
 * Carries out the host's 0063 commands for the preview card: echo and web-play switches, the
 * display of one output with its layers, guides and scenes, and two settings of the RK3588 card.
 * The commands from 006303 to 006358, except 006314, go through portCommand, which copies the
 * start of the payload, finds the port's display and turns away a missing port or a starting card;
 * the handler then decodes its fields and calls one method of the display. List commands walk
 * their items with forEachItem. The card-wide 006301, 006302 and 006314 find the card themselves,
 * test the start gate before they change anything, and then save the card and push its new state
 * to the hosts.
 */
#include "module/subBoard/preview/CHostToArmFrame0063.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"
#include "module/subBoard/preview/CA2FPreviewFrame.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <utility>

using previewboard::CPortDisplay;

namespace {

// clang-format off
CObjectFactory::Register1<CHostToArmFrame006301> s_register006301("CHostToArmFrame006301");
// These objects serve only through their constructors, which register each class under the given
// name during static initialisation. A new handler needs a line of its own here.
CObjectFactory::Register1<CHostToArmFrame006302> s_register006302("CHostToArmFrame006302");
CObjectFactory::Register1<CHostToArmFrame006303> s_register006303("CHostToArmFrame006303");
CObjectFactory::Register1<CHostToArmFrame006304> s_register006304("CHostToArmFrame006304");
CObjectFactory::Register1<CHostToArmFrame006305> s_register006305("CHostToArmFrame006305");
CObjectFactory::Register1<CHostToArmFrame006310> s_register006310("CHostToArmFrame006310");
CObjectFactory::Register1<CHostToArmFrame006311> s_register006311("CHostToArmFrame006311");
CObjectFactory::Register1<CHostToArmFrame006312> s_register006312("CHostToArmFrame006312");
CObjectFactory::Register1<CHostToArmFrame006313> s_register006313("CHostToArmFrame006313");
CObjectFactory::Register1<CHostToArmFrame006314> s_register006314("CHostToArmFrame006314");
CObjectFactory::Register1<CHostToArmFrame006330> s_register006330("CHostToArmFrame006330");
CObjectFactory::Register1<CHostToArmFrame006331> s_register006331("CHostToArmFrame006331");
CObjectFactory::Register1<CHostToArmFrame006332> s_register006332("CHostToArmFrame006332");
CObjectFactory::Register1<CHostToArmFrame006333> s_register006333("CHostToArmFrame006333");
CObjectFactory::Register1<CHostToArmFrame006334> s_register006334("CHostToArmFrame006334");
CObjectFactory::Register1<CHostToArmFrame006340> s_register006340("CHostToArmFrame006340");
CObjectFactory::Register1<CHostToArmFrame006341> s_register006341("CHostToArmFrame006341");
CObjectFactory::Register1<CHostToArmFrame006342> s_register006342("CHostToArmFrame006342");
// The registered name leaves out the namespace, so this class is found in the same way as the
// others.
CObjectFactory::Register1<Obsolete::CHostToArmFrame006350> s_register006350("CHostToArmFrame006350");
CObjectFactory::Register1<CHostToArmFrame006351> s_register006351("CHostToArmFrame006351");
CObjectFactory::Register1<CHostToArmFrame006352> s_register006352("CHostToArmFrame006352");
CObjectFactory::Register1<CHostToArmFrame006353> s_register006353("CHostToArmFrame006353");
CObjectFactory::Register1<Obsolete::CHostToArmFrame006354> s_register006354("CHostToArmFrame006354");
CObjectFactory::Register1<CHostToArmFrame006355> s_register006355("CHostToArmFrame006355");
CObjectFactory::Register1<CHostToArmFrame006356> s_register006356("CHostToArmFrame006356");
CObjectFactory::Register1<CHostToArmFrame006357> s_register006357("CHostToArmFrame006357");
CObjectFactory::Register1<CHostToArmFrame006358> s_register006358("CHostToArmFrame006358");
CObjectFactory::Register1<CHostToArmFrame006380> s_register006380("CHostToArmFrame006380");
// clang-format on

constexpr std::size_t kListHeader = 16;
// Slot, board type, port type and port index.
constexpr std::size_t kPortAddressLength = 6;
// Distance between layer items in the payload. The item size a host states can lower the number of
// bytes read from an item, but not this distance.
constexpr std::size_t kLayerStep = 56;
constexpr std::size_t kLayerIdStep = 8;
constexpr std::size_t kGuideStep = 16;
// A guide item is read up to its position (bytes 0 to 2).
constexpr std::size_t kGuideTaken = 3;
constexpr std::size_t kSceneIdStep = 16;
// Eight bytes ahead of the name, then the fixed name field of 64.
constexpr std::size_t kSceneNameStep = 72;
constexpr std::size_t kFixedName = 64;
// Head of a 006357 record: info length at 0, scene id at 4 and name length at 12, with the name
// right behind it.
constexpr std::size_t kSceneNameHead = 16;
// Limit in bytes for a name length stated by the host, tested before that many bytes are copied.
constexpr uint32_t kMaxSceneName = 2048;
constexpr uint8_t kPreviewCardType = 0xC1;

// A block copied from the payload, bytes past the payload reading as zero.
struct SBlock {
    std::vector<uint8_t> bytes;
    // A field beyond the copied bytes reads as 0, so handlers decode without testing each offset.
    // Where such a zero would destroy something, as in 006332, 006342 and 006353, the handler
    // tests the payload length first.
    uint8_t u8(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
    // Low byte first: the bytes 34 12 give 0x1234.
    uint16_t u16(std::size_t at) const { return static_cast<uint16_t>(u8(at) | (u8(at + 1) << 8)); }
    uint32_t u32(std::size_t at) const
    {
        // The upper half is widened before the shift, since a 16-bit value promoted to int could
        // overflow when shifted by 16.
        return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
    }
};

SBlock block(const CHostToArmBaseFrame& frame, std::size_t size, std::size_t offset = 0)
{
    return SBlock{frame.getDataCopiedVector(size, offset)};
}

// The items of a list command: item i at `first` + step x i, of which `taken` bytes are read. The
// count ends at the first item that does not lie wholly in the payload, so nothing past it is
// read and a short payload cannot stand for a long list of empty items.
template <class Visit>
void forEachItem(const CHostToArmBaseFrame& frame, uint32_t count, std::size_t first, std::size_t step,
                 std::size_t taken, Visit visit)
{
    const std::size_t length = frame.getPayloadLen();
    for (uint32_t i = 0; i < count; ++i) {
        // The step is fixed even when fewer bytes are taken, so unread bytes at an item's end do
        // not shift the next one. Layer items lie at 16, 72, 128 and so on.
        const std::size_t at = first + step * i;
        // The first test keeps the subtraction from wrapping, and also ends the walk when taken is
        // 0. With a payload of 100 bytes and layer items read in full, the item at 16 is visited,
        // while the one at 72 has only 28 bytes left and ends the list.
        if (at >= length || length - at < taken) {
            return;
        }
        visit(block(frame, taken, at));
    }
}

// The board and output a port address names; null (with the family's logs) when either is absent.
CPortDisplay* findPortDisplay(const SBlock& address, const CSubBoardSimulator*& owner)
{
    // The address has the slot at 0, the board type at 2, the port type at 4 and the port index at
    // 5; byte 3 is not read.
    const uint16_t slot = address.u16(0);
    const uint8_t type = address.u8(2);
    auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CPreviewBoardSimulator*>(
        slot, static_cast<ESubBoardID>(type), 1);
    if (card == nullptr) {
        spdlog::error("{}, previewBoard slot 0x{:X} type 0x{:X} not exists", "localProcess", slot, type);
        return nullptr;
    }
    const uint8_t portType = address.u8(4);
    const uint8_t portIdx = address.u8(5);
    auto* port = card->getPortSimulator<CPreviewVideoOutputPortSimulator*>(portIdx);
    // The index alone finds the port. A port type that differs from the host's counts as a missing
    // port, so a host with an outdated picture of the card does not change another kind of output.
    if (port == nullptr || static_cast<uint8_t>(port->GetPortType()) != portType) {
        spdlog::error("{}, previewPort type 0x{:X} idx{} not exists", "localProcess", portType, portIdx);
        return nullptr;
    }
    // Set only on success; with a null result the caller's pointer keeps its value.
    owner = card;
    return port->getPortDisplay();
}

// The common start of the port commands (after the dump): the block and the port's display.
struct SPortCommand {
    SBlock data;
    // Null tells the handler to do nothing, whether the port is missing or its card is still
    // starting.
    CPortDisplay* display = nullptr;
};

// Joins the lookup and the start gate, so that a handler using it cannot forget the gate. size is
// the number of payload bytes the handler decodes at fixed offsets; list items are read
// separately.
SPortCommand portCommand(const CHostToArmBaseFrame& frame, std::size_t size)
{
    SPortCommand command{block(frame, size), nullptr};
    const CSubBoardSimulator* card = nullptr;
    command.display = findPortDisplay(command.data, card);
    // Every port command changes the port's display, which the card loads from its file when it
    // starts: a port of a starting card is left alone, as a missing one is (nothing answers).
    if (command.display != nullptr && CCardStartGate::holds(frame, {card})) {
        command.display = nullptr;
    }
    return command;
}

// Reads bytes 4 to 12 of a layer item, the same for 006330 and 006333. All fields are copied
// whatever the type is; CAtpFrame later uses board and port for type 0 and ogId for the others.
previewboard::SLayerSource layerSource(const SBlock& item)
{
    previewboard::SLayerSource source;
    source.type = item.u8(4);
    source.boardSlot = item.u16(6);
    source.boardType = item.u8(8);
    source.boardNum = item.u8(9);
    source.portType = item.u8(10);
    source.portNum = item.u8(11);
    source.ogId = item.u8(12);
    return source;
}

// Fields beyond the bytes taken come out as zero. With a stated item size of 32 the current
// position at 24 to 31 is read, while aspect ratio, zoom state and original position are all 0.
previewboard::SLayerGeometry layerGeometry(const SBlock& item)
{
    previewboard::SLayerGeometry g;
    // The braces fill members by position, so the offsets must keep the order in which the structs
    // declare them.
    g.layerCurrPosition = {item.u16(24), item.u16(26), item.u16(28), item.u16(30)};
    g.layerAspectRatio = {item.u8(33), item.u16(34), item.u16(36)};
    g.layerZoomState = item.u8(39);
    g.layerOriginalPosition = {item.u16(40), item.u16(42), item.u16(44), item.u16(46)};
    return g;
}

// For 006301 and 006302, whose payload names no card.
CPreviewBoardSimulator* firstPreviewCard()
{
    return CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardSimulator*>(1);
}

// News for the hosts goes out by this push and not through the return value of localProcess, which
// the handlers that push leave empty.
template <class T>
void pushWithRequest(const std::shared_ptr<T>& push)
{
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}

}  // namespace

// ---- 006301: echo of the screens on or off.

CHostToArmFrame006301::CHostToArmFrame006301(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006301::localProcess()
{
    dumpFrame();
    const SBlock data = block(*this, 1);
    CPreviewBoardSimulator* card = firstPreviewCard();
    if (card == nullptr) {
        spdlog::error("can't find preview board !");
        return {};
    }
    // Tested before enableEcho, so a starting card is neither changed nor saved nor reported.
    if (CCardStartGate::holds(*this, {card})) {
        return {};
    }
    card->enableEcho(data.u8(0));
    // Takes no argument, so the switch has to be set on the card object beforehand.
    CA2FPreviewFrame::setEchoParam();
    pushWithRequest(getSharedPtrUploadObj<CUpload0060>());
    // The last argument is true here, whereas 006302 and 006314 pass false and get the usual
    // delay.
    SStoreParamItem({card}, {}, true).activeSaveThread();
    // The upload lists the cards of type 0xC1 found by the query, not just the one switched above.
    std::list<SBoard> cards;
    for (CSubBoardSimulator* board : CDeviceSimulator::getInstance()->getSubBoardSimulators<CSubBoardSimulator*>(
             static_cast<ESubBoardID>(kPreviewCardType), 1)) {
        cards.push_back(board->getBoardKey());
    }
    auto push = getSharedPtrUploadObj<CUploadSubBoardManager>();
    push->setSubBoards(cards);
    pushWithRequest(push);
    return {};
}

// ---- 006302: web-play preview on or off.

CHostToArmFrame006302::CHostToArmFrame006302(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006302::localProcess()
{
    dumpFrame();
    const SBlock data = block(*this, 1);
    CPreviewBoardSimulator* card = firstPreviewCard();
    if (card == nullptr) {
        spdlog::error("can't find preview board !");
        return {};
    }
    if (CCardStartGate::holds(*this, {card})) {
        return {};
    }
    // Hosts are told and the file is written only when the call returns true, unlike 006301, which
    // does both each time.
    if (card->enableWebPlayPreview(data.u8(0))) {
        pushWithRequest(getSharedPtrUploadObj<CUpload0060>());
        // The flag is kept in the card's file: queued with the usual delay, not left to a later save.
        SStoreParamItem({card}, {}, false).activeSaveThread();
    }
    return {};
}

// ---- 006303 to 006313: the display of one output.

CHostToArmFrame006303::CHostToArmFrame006303(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006303::localProcess()
{
    dumpFrame();
    // The mode at byte 8 and the interval at 9 have the offsets that CAtpFrame uses in the display
    // mode item for the card.
    const SPortCommand c = portCommand(*this, 24);
    if (c.display == nullptr) {
        return {};
    }
    previewboard::SDisplayModeInfo info;
    info.displayMode = c.data.u8(8);
    info.cycleDisplayInterval = c.data.u16(9);
    spdlog::info("{}: displayMode={}, interval={}", getClassName(), info.displayMode, info.cycleDisplayInterval);
    c.display->setDisplayModeInfo(info);
    return {};
}

CHostToArmFrame006304::CHostToArmFrame006304(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006304::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: pageNum={}", getClassName(), c.data.u8(8));
    // The same display method as in 006380, reached here through the full port address.
    c.display->setMultiPageModePageNum(c.data.u8(8));
    return {};
}

CHostToArmFrame006305::CHostToArmFrame006305(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006305::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 24);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: enable={}, interval={}", getClassName(), c.data.u8(8), c.data.u16(10));
    // Any non-zero byte switches the carousel on. The interval is passed on even when it is
    // switched off.
    c.display->setMultiPageModePageCarousel(c.data.u8(8) != 0, c.data.u16(10));
    return {};
}

CHostToArmFrame006310::CHostToArmFrame006310(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006310::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 24);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: visible={}, position={}", getClassName(), c.data.u8(8), c.data.u8(10));
    // The flag is reduced to 0 or 1, because CAtpFrame copies the stored value into its packet as
    // it is: a host's 255 reaches the card as 1.
    c.display->setGlobalLogo(previewboard::SGlobalLogo{static_cast<uint8_t>(c.data.u8(8) != 0 ? 1 : 0), c.data.u8(10)});
    return {};
}

CHostToArmFrame006311::CHostToArmFrame006311(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006311::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 24);
    if (c.display == nullptr) {
        return {};
    }
    const SBlock& d = c.data;
    spdlog::info("{}: enable={}, sourceType={}", getClassName(), d.u8(8), d.u8(10));
    previewboard::SLayerExclusiveDisplay exclusive;
    exclusive.isEnabled = d.u8(8) != 0 ? 1 : 0;
    // Type 0 names an input by the bytes 12 to 17, and any other value a screen by byte 18. Only
    // the fields of the chosen kind are filled, and a type such as 5 is stored as 1.
    if (d.u8(10) == 0) {
        exclusive.source.type = 0;
        exclusive.source.boardSlot = d.u16(12);
        exclusive.source.boardType = d.u8(14);
        exclusive.source.boardNum = d.u8(15);
        exclusive.source.portType = d.u8(16);
        exclusive.source.portNum = d.u8(17);
    } else {
        exclusive.source.type = 1;
        exclusive.source.ogId = d.u8(18);
    }
    // The scene id is copied whatever the flag says, so a reader of the id has to look at the flag
    // too.
    exclusive.isSceneIdValid = d.u8(19) != 0 ? 1 : 0;
    exclusive.sceneId = d.u16(20);
    c.display->setExclusiveDisplay(exclusive);
    return {};
}

CHostToArmFrame006312::CHostToArmFrame006312(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006312::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: visible={}", getClassName(), c.data.u8(8));
    // Switches the guides' visibility only; their positions come with 006313.
    c.display->setCurrGuideSwitch(c.data.u8(8) != 0);
    return {};
}

CHostToArmFrame006313::CHostToArmFrame006313(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006313::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    // The count is a single byte here, while the layer and scene lists have 16 bits at the same
    // offset.
    const uint8_t count = c.data.u8(10);
    spdlog::info("{}: guideCnt={}", getClassName(), count);
    std::vector<previewboard::SSingleGuide> guides;
    // An item counts once its first 3 bytes are present, so the last one may be short: a payload
    // of 35 bytes holds two guides, at 16 and 32.
    forEachItem(*this, count, kListHeader, kGuideStep, kGuideTaken, [&](const SBlock& item) {
        guides.push_back({static_cast<previewboard::EGuideDirection>(item.u8(0)), item.u16(1)});
    });
    // Also called when no item was read, with an empty list.
    c.display->setCurrGuideDetails(guides);
    return {};
}

// ---- 006314: global layer frame rate of the RK3588 card.

CHostToArmFrame006314::CHostToArmFrame006314(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006314::localProcess()
{
    dumpFrame();
    const SBlock data = block(*this, 11);
    spdlog::info("wuq CHostToArmFrame006314 was called");
    // The address is compared with the first RK3588 card and not used for a search, so slot and
    // board type must both be those of that card.
    auto* card = CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(1);
    if (card == nullptr || card->GetSlot() != data.u16(0) || static_cast<uint8_t>(card->GetBoardType()) != data.u8(2)) {
        spdlog::error("can't find preview board !");
        return {};
    }
    // Tested before the rate is set, so a starting card keeps its rate and no upload is pushed.
    if (CCardStartGate::holds(*this, {card})) {
        return {};
    }
    const uint8_t rate = data.u8(8);
    const bool changed = card->setGlobalScreenGroupLayerFrameRate(rate);
    spdlog::info("wuq CHostToArmFrame006314 rate = {}", rate);
    // Saving and the sampling frames are needed only for a new rate. The upload below goes out in
    // both cases, so a host that repeats the current rate still gets the card's state.
    if (changed) {
        SStoreParamItem({card}, {}, false).activeSaveThread();
        // Neither call is given the rate, so both have to come after it was set on the card.
        CA2FPreviewFrame::setEchoSample();
        CA2FPreviewFrame::setPreviewEchoMode();
    }
    auto push = getSharedPtrUploadObj<CUpload009c>();
    // The qualified name selects the setSubBoards of CUploadPreviewBoard, whatever CUpload009c
    // declares under that name itself.
    push->CUploadPreviewBoard::setSubBoards({card->getBoardKey()});
    pushWithRequest(push);
    return {};
}

// ---- 006330 to 006342: layers and custom guides.

CHostToArmFrame006330::CHostToArmFrame006330(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006330::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: addLayerCnt={}", getClassName(), count);
    // The host states at byte 8 how many bytes of each item it fills. The cap at 56 keeps a larger
    // value from reading into the next item, and a smaller one leaves the later fields at zero.
    const std::size_t taken = std::min<std::size_t>(c.data.u16(8), kLayerStep);
    std::vector<previewboard::SLayer> layers;
    forEachItem(*this, count, kListHeader, kLayerStep, taken, [&](const SBlock& item) {
        previewboard::SLayer layer;
        // The first four bytes of the item are not used here, so an added layer brings no id from
        // the host; 006333 reads the layer id from the first two.
        layer.layerSource = layerSource(item);
        layer.layerGeometry = layerGeometry(item);
        // The item has no border fields; a border is set afterwards with 006334.
        layer.layerBorder = previewboard::SLayerBorder::defaultBorder();
        layers.push_back(layer);
    });
    c.display->addCurrLayers(layers);
    return {};
}

CHostToArmFrame006331::CHostToArmFrame006331(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006331::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: removeLayerCnt={}", getClassName(), count);
    // An id needs only 2 of the 8 bytes. With a stated size of 2 the list may end right after the
    // last id: a payload of 26 bytes holds the ids at 16 and 24.
    const std::size_t taken = std::min<std::size_t>(c.data.u16(8), kLayerIdStep);
    std::vector<uint32_t> ids;
    forEachItem(*this, count, kListHeader, kLayerIdStep, taken,
                [&](const SBlock& item) { ids.push_back(item.u16(0)); });
    c.display->removeCurrLayers(ids);
    return {};
}

CHostToArmFrame006332::CHostToArmFrame006332(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006332::localProcess()
{
    // The port address: read as zeros, missing bytes would name port 0 and clear its layers.
    if (getPayloadLen() < kPortAddressLength) {
        return refuseShortPayload(kPortAddressLength, false);
    }
    dumpFrame();
    // Asks for 16 bytes, but only the six of the address are used, so a payload that ends after
    // them is enough.
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: clearLayers", getClassName());
    c.display->clearCurrLayers();
    return {};
}

CHostToArmFrame006333::CHostToArmFrame006333(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006333::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: setLayerCnt={}", getClassName(), count);
    const std::size_t taken = std::min<std::size_t>(c.data.u16(8), kLayerStep);
    // Pairs each layer id with its new source and geometry. Borders are not part of this command.
    std::vector<copiedDataWrapper<CPortDisplay::SLayerSourceAndGeometry>> items;
    forEachItem(*this, count, kListHeader, kLayerStep, taken, [&](const SBlock& item) {
        // The item layout is that of 006330, with the id in bytes 0 and 1 now in use.
        items.push_back({item.u16(0), {layerSource(item), layerGeometry(item)}});
    });
    // One call for the whole list, made after the walk has ended, so the display is not touched
    // while items are still being decoded.
    c.display->setCurrLayers(items);
    return {};
}

CHostToArmFrame006334::CHostToArmFrame006334(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006334::localProcess()
{
    dumpFrame();
    // Fifteen bytes reach just to the border width at byte 14.
    const SPortCommand c = portCommand(*this, 15);
    if (c.display == nullptr) {
        return {};
    }
    const SBlock& d = c.data;
    spdlog::info("{}: layerId={}, visible={}", getClassName(), d.u16(8), d.u8(10));
    // The values fill SLayerBorder by position, so bytes 11 to 14 must stay in the order of its
    // members. Visibility is stored as 0 or 1, as CAtpFrame sends it on unchanged.
    const previewboard::SLayerBorder border{static_cast<uint8_t>(d.u8(10) != 0 ? 1 : 0), d.u8(11), d.u8(12), d.u8(13),
                                            d.u8(14)};
    // The display takes a list of borders by layer id; this command brings a list of one.
    c.display->setCurrLayerBorders({{d.u16(8), border}});
    return {};
}

CHostToArmFrame006340::CHostToArmFrame006340(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006340::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: saveCustomGuide", getClassName());
    // The payload gives nothing but the port; what is saved comes from the display itself.
    c.display->saveCustomGuide();
    return {};
}

CHostToArmFrame006341::CHostToArmFrame006341(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006341::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: loadCustomGuideId={}", getClassName(), c.data.u8(8));
    // The set's id has one byte, whereas scene ids have two.
    c.display->loadCustomGuide(c.data.u8(8));
    return {};
}

CHostToArmFrame006342::CHostToArmFrame006342(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006342::localProcess()
{
    // The port address and the set's id: without the id the frame would remove custom guide set 0.
    // No command of the family answers.
    if (getPayloadLen() < 9) {
        return refuseShortPayload(9, false);
    }
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: removeCustomGuideId={}", getClassName(), c.data.u8(8));
    c.display->removeCustomGuide(c.data.u8(8));
    return {};
}

// ---- 006350 to 006358: scenes.

Obsolete::CHostToArmFrame006350::CHostToArmFrame006350(std::string className) : CHostToArmFrame00(std::move(className))
{
}

CBaseFrame::FrameList Obsolete::CHostToArmFrame006350::localProcess()
{
    dumpFrame();
    // The block covers the fixed name field too, 16 + 64 = 80 bytes, because the name is read
    // straight from it below.
    const SPortCommand c = portCommand(*this, 16 + kFixedName);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: saveScene", getClassName());
    const std::string name = getEncodingString(c.data.bytes.data() + 16, kFixedName, EncodeMode_UTF8);
    spdlog::info("{}: name={}", getClassName(), name);
    // Ends in the same display method as 006358, which brings a name of stated length in place of
    // the fixed field.
    c.display->saveScene(name);
    return {};
}

CHostToArmFrame006351::CHostToArmFrame006351(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006351::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: loadSceneId={}", getClassName(), c.data.u16(8));
    c.display->loadScene(c.data.u16(8));
    return {};
}

CHostToArmFrame006352::CHostToArmFrame006352(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006352::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: removeSceneCnt={}", getClassName(), count);
    // Scene ids lie 16 bytes apart, not 8 as the layer ids of 006331, though only the first two
    // bytes of an item are used in either case.
    const std::size_t taken = std::min<std::size_t>(c.data.u16(8), kSceneIdStep);
    std::vector<uint32_t> ids;
    forEachItem(*this, count, kListHeader, kSceneIdStep, taken,
                [&](const SBlock& item) { ids.push_back(item.u16(0)); });
    c.display->removeScenes(ids);
    return {};
}

CHostToArmFrame006353::CHostToArmFrame006353(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006353::localProcess()
{
    // The port address: read as zeros, missing bytes would name port 0 and clear its scenes.
    if (getPayloadLen() < kPortAddressLength) {
        return refuseShortPayload(kPortAddressLength, false);
    }
    dumpFrame();
    // As in 006332, only the address part of these 16 bytes is used.
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: clearScenes", getClassName());
    c.display->clearScenes();
    return {};
}

Obsolete::CHostToArmFrame006354::CHostToArmFrame006354(std::string className) : CHostToArmFrame00(std::move(className))
{
}

CBaseFrame::FrameList Obsolete::CHostToArmFrame006354::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: setSceneCnt={}", getClassName(), count);
    // An item is an id in the first two bytes and a name field from byte 8 on, 72 bytes in full.
    const std::size_t taken = std::min<std::size_t>(c.data.u16(8), kSceneNameStep);
    std::vector<copiedDataWrapper<std::string>> names;
    forEachItem(*this, count, kListHeader, kSceneNameStep, taken, [&](const SBlock& item) {
        // The name field is cut where the item's taken bytes end.
        std::vector<uint8_t> field(item.bytes.begin() + std::min<std::size_t>(8, item.bytes.size()), item.bytes.end());
        // Padded back to 64 bytes, because the decoder is told to read that many. A stated item
        // size of 20 leaves 12 bytes of name and adds 52 zeros.
        field.resize(kFixedName, 0);
        const std::string name = getEncodingString(field.data(), kFixedName, EncodeMode_UTF8);
        spdlog::info("{}: name={}", getClassName(), name);
        names.push_back({item.u16(0), name});
    });
    c.display->setSceneNames(names);
    return {};
}

CHostToArmFrame006355::CHostToArmFrame006355(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006355::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 20);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: moveScene", getClassName());
    // The flag comes first in the payload but last in the call. The two values at 12 and 14 have
    // the same type, so exchanging them by mistake would still compile.
    c.display->moveScene(c.data.u16(12), c.data.u16(14), c.data.u8(8) != 0);
    return {};
}

CHostToArmFrame006356::CHostToArmFrame006356(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006356::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 16);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: repairSceneId={}", getClassName(), c.data.u16(8));
    // The scene id has the offset and width it has in 006351.
    c.display->repairScene(c.data.u16(8));
    return {};
}

CHostToArmFrame006357::CHostToArmFrame006357(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006357::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, kListHeader);
    if (c.display == nullptr) {
        return {};
    }
    const uint16_t count = c.data.u16(10);
    spdlog::info("{}: setSceneCnt={}", getClassName(), count);
    // Names are collected first and set after the last record has passed its tests, so one bad
    // record rejects the command without any scene being renamed.
    std::vector<copiedDataWrapper<std::string>> names;
    // Records vary in length, so forEachItem cannot step through them; this holds the start of the
    // next one.
    std::size_t at = kListHeader;
    for (uint32_t i = 0; i < count; ++i) {
        const SBlock head = block(*this, kSceneNameHead, at);
        const uint32_t infoLength = head.u32(0);
        const uint32_t nameLength = head.u32(12);
        // A head beyond the payload reads as zeros and is refused here, so a count higher than the
        // records present rejects the command. The upper limit bounds the copy below.
        if (nameLength == 0 || nameLength > kMaxSceneName) {
            spdlog::error("{}:SSetPreviewPortSceneNameV2SubBlock,nameLength={}", getClassName(), nameLength);
            return {};
        }
        const std::vector<uint8_t> bytes = getDataCopiedVector(nameLength, at + kSceneNameHead);
        const std::string name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
        spdlog::info("{}: name={}", getClassName(), name);
        // The info length covers the record after its own four bytes: a name of 5 bytes needs 17.
        if (infoLength != nameLength + 12) {
            spdlog::error("{}:Invalid infoLength: expected {}, got {}", getClassName(), nameLength + 12, infoLength);
            return {};
        }
        names.push_back({head.u16(4), name});
        // A record with a 5-byte name takes 21 bytes, so after the first one at 16 the next starts
        // at 37.
        at += kSceneNameHead + nameLength;
    }
    c.display->setSceneNames(names);
    return {};
}

CHostToArmFrame006358::CHostToArmFrame006358(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006358::localProcess()
{
    dumpFrame();
    const SPortCommand c = portCommand(*this, 20);
    if (c.display == nullptr) {
        return {};
    }
    spdlog::info("{}: saveScene", getClassName());
    // The length stands at 16 and the name starts at 20. A length of 0 is let through here, while
    // 006357 refuses it.
    const uint32_t nameLength = c.data.u32(16);
    // The same bound as the scene names of 006357: a host cannot make one scene name unbounded.
    if (nameLength > kMaxSceneName) {
        spdlog::error("{}:nameLength={} above {}", getClassName(), nameLength, kMaxSceneName);
        return {};
    }
    // Only bytes that are present are copied: a stated length of 10 in a payload of 26 gives 6.
    // The comparison with 20 keeps the unsigned subtraction from wrapping on a shorter payload.
    const std::size_t present = std::min<std::size_t>(nameLength, getPayloadLen() > 20 ? getPayloadLen() - 20 : 0);
    const std::vector<uint8_t> bytes = getDataCopiedVector(present, 20);
    const std::string name = getEncodingString(bytes.data(), bytes.size(), EncodeMode_UTF8);
    spdlog::info("{}: name={}", getClassName(), name);
    c.display->saveScene(name);
    return {};
}

// ---- 006380: current page of an output of the RK3588 card.

CHostToArmFrame006380::CHostToArmFrame006380(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame006380::localProcess()
{
    dumpFrame();
    const SBlock data = block(*this, 16);
    // The first RK3588 card is taken whatever the payload's first four bytes hold, so this handler
    // repeats the port and gate tests of portCommand instead of using it.
    auto* card = CDeviceSimulator::getInstance()->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(1);
    if (card == nullptr) {
        spdlog::error("{}, previewBoardRK3588 not exists", "localProcess");
        return {};
    }
    const uint8_t portType = data.u8(4);
    const uint8_t portIdx = data.u8(5);
    auto* port = card->getPortSimulator<CPreviewVideoOutputPortSimulator*>(portIdx);
    // As in findPortDisplay, the port found by index must also have the stated type.
    if (port == nullptr || static_cast<uint8_t>(port->GetPortType()) != portType) {
        spdlog::error("{}, previewPort type 0x{:X} idx{} not exists", "localProcess", portType, portIdx);
        return {};
    }
    // The page belongs to the port's display, which a starting card still loads from its file, so
    // the gate comes before the change.
    if (CCardStartGate::holds(*this, {card})) {
        return {};
    }
    port->getPortDisplay()->setMultiPageModePageNum(data.u8(8));
    return {};
}
