// The IP-card commands of group 0x0460: the network of the card's video ports and its decode
// mode. They answer only a request whose entry size is too small (status 10, when asked for); the
// hosts learn the rest from the pushes or by asking.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/COutputGroupIPC.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/CCardStartGate.h"
#include "module/subBoard/IO/input/IPx2/CArmToFpgaIPCFrame.h"
#include "module/subBoard/IO/input/IPx2/CEthernetInputPortSimulator.h"
#include "module/subBoard/IO/input/IPx2/CH2AFrameProcess.h"
#include "module/subBoard/IO/input/IPx2/CInputBoardIPx2Simulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/IPx2/CIpcCommandSupport.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <spdlog/spdlog.h>

#include <utility>

using namespace IpcCommand;

namespace {

// One network setting: the DHCP byte, three 4-byte addresses and the work mode, 1 + 3 * 4 + 1 = 14
// bytes.
constexpr std::size_t kNetworkSize = 14;
constexpr std::size_t kMultiHead = 12;
// An entry's own 2 bytes followed by the 14 of its network setting. A sender may use longer
// entries, and the bytes beyond 16 are then skipped.
constexpr std::size_t kMultiEntryFields = 16;

// Low byte first: bytes 34 12 give 0x1234. The caller makes sure that `at + 1` lies inside the
// vector.
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Reads kNetworkSize bytes from `at` without a bounds check, so the caller must have copied at
// least `at` + 14 bytes.
tagSSVibPortNetwork networkOf(const std::vector<uint8_t>& b, std::size_t at)
{
    tagSSVibPortNetwork network;
    network.dhcp = b[at];
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at + 1), 4, network.ip.begin());
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at + 5), 4, network.mask.begin());
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at + 9), 4, network.gateway.begin());
    network.workMode = b[at + 13];
    return network;
}

// A card network change waits while the cards search or verify cameras.
bool searchingOrVerifying()
{
    // Either status is enough to block. The callers ask before they read the request and then
    // return an empty list, so a blocked request changes nothing and gets no answer.
    CDeviceSimulatorHelper* helper = hub();
    if (helper->getDevicesWorkStatus(DeviceWorkStatus_CameraVerify) ||
        helper->getDevicesWorkStatus(DeviceWorkStatus_CameraSearch)) {
        spdlog::error("The device is undergoing search or verify onvif operations");
        return true;
    }
    return false;
}

}  // namespace

#define VORA_IPC_HANDLER_CTOR(Name, Base)                             \
    Name::Name(std::string className) : Base(std::move(className)) {} \
    Name::~Name() = default;
VORA_IPC_HANDLER_CTOR(CHostToArmFrame046001, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame046002, CHostToArmFrame04)
VORA_IPC_HANDLER_CTOR(CHostToArmFrame046010, CHostToArmFrame04)
#undef VORA_IPC_HANDLER_CTOR

CBaseFrame::FrameList CHostToArmFrame046001::localProcess()
{
    // Bytes 0-1 carry the slot, 2 the board type, 5 the port and 6-19 the network setting, hence
    // the 6 + 14 bytes copied below.
    dumpFrame();
    if (searchingOrVerifying()) {
        return {};
    }
    const auto request = getDataCopiedVector(6 + kNetworkSize, 0);
    const uint16_t slot = le16(request, 0);
    const uint8_t boardType = request[2];
    CInputBoardIPx2Simulator* card = findCard(slot, boardType);
    auto* port = card != nullptr ? card->getPortSimulator<CEthernetInputPortSimulator*>(request[5]) : nullptr;
    if (port == nullptr || port->getVideoSource() == nullptr) {
        return {};
    }
    // The gate is asked before the port is touched, so a refused request leaves the old setting in
    // place and the gate's frames go back as the result.
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    // When the port reports false, the handler ends here: nothing goes to the FPGA, nothing is
    // saved and the hosts get no push.
    if (!port->SetVideoPortNetwork(networkOf(request, 6))) {
        return {};
    }
    CArmToFpgaIPCFrame::setIpBoardNetwork(slot, static_cast<ESubBoardID>(boardType), request[3]);
    // The new setting is saved data: it is written after a quiet second.
    saveCard(card);
    pushCard<CUpload0020>(*this, slot, boardType);
    return {};
}

// Sets several ports of one card from a 12-byte head and `count` entries that lie `size` bytes
// apart. Unlike the single-port command, it pushes no 0x0020 to the hosts.
CBaseFrame::FrameList CHostToArmFrame046010::localProcess()
{
    dumpFrame();
    if (searchingOrVerifying()) {
        return {};
    }
    const auto head = getDataCopiedVector(kMultiHead, 0);
    const uint16_t slot = le16(head, 0);
    const uint8_t boardType = head[2];
    const uint16_t size = le16(head, 6);
    const uint8_t count = head[8];
    // A stride below 16 would make neighbouring entries overlap. With a count of 0 the size
    // doesn't matter and isn't checked.
    if (count != 0 && size < kMultiEntryFields) {
        spdlog::error("CHostToArmFrame046010 entry size {} below {}", size, kMultiEntryFields);
        return answer(*this, EErrorCode::invalid_argument, 0);
    }
    // Only the entries that lie whole in the request are applied.
    const std::size_t payload = getPayloadLen();
    // The first test keeps the unsigned subtraction from wrapping, the second avoids a division by
    // zero, since a size of 0 gets this far when the count is 0. Example: 52 payload bytes and
    // size 20 give (52 - 12) / 20 = 2 entries, even if the head counts 3.
    const std::size_t present = payload > kMultiHead && size != 0 ? (payload - kMultiHead) / size : 0;
    const std::size_t n = std::min<std::size_t>(count, present);
    if (n != 0) {
        if (auto refused = CCardStartGate::refuse(*this, findCard(slot, boardType))) {
            return *refused;
        }
    }
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto entry = getDataCopiedVector(kMultiEntryFields, kMultiHead + i * size);
        CInputBoardIPx2Simulator* card = findCard(slot, boardType);
        auto* port = card != nullptr ? card->getPortSimulator<CEthernetInputPortSimulator*>(entry[1]) : nullptr;
        if (port == nullptr) {
            continue;
        }
        // The setter must stay on the left of the ||. With `changed` first, short-circuiting would
        // skip the ports after the first change.
        changed = port->SetVideoPortNetwork(networkOf(entry, 2)) || changed;
    }
    CArmToFpgaIPCFrame::setIpBoardNetwork(slot, static_cast<ESubBoardID>(boardType), head[3]);
    if (changed) {
        saveCard(findCard(slot, boardType));
    }
    return {};
}

// Changes the card's decode mode, then brings what depends on it up to date in a fixed order:
// saved data, layers of the affected screens, FPGA parameters, host pushes.
CBaseFrame::FrameList CHostToArmFrame046002::localProcess()
{
    dumpFrame();
    const auto request = getDataCopiedVector(9, 0);
    const uint16_t slot = le16(request, 0);
    const uint8_t boardType = request[2];
    CInputBoardIPx2Simulator* card = findCard(slot, boardType);
    if (card == nullptr) {
        return {};
    }
    if (auto refused = CCardStartGate::refuse(*this, card)) {
        return *refused;
    }
    if (!card->SetIpcDecodeMode(request[8])) {
        return {};
    }
    saveCard(card);
    // Two questions about the screens: does one show an IP camera at all, which widens the
    // parameter set below, and which ones show this card, whose layers are rebuilt and pushed.
    const auto screens = allScreens();
    bool camerasShown = false;
    for (const auto& screen : screens) {
        camerasShown = camerasShown || !screen->getLayer()->getIpc()->getOutputGroups(COutputGroupIPC::kAnyIpc).empty();
    }
    std::vector<std::shared_ptr<COutputGroup>> cardScreens;
    for (const auto& screen : screens) {
        if (screen->getLayer()->isInputBoardInLayer(card)) {
            // Runs before sendToAllScreens, so the parameters sent there are built after the layer
            // information has been modified.
            screen->getLayer()->ModifyOutputGroupLayerInfo();
            cardScreens.push_back(screen);
        }
    }
    camerasShown = camerasShown || !cardScreens.empty();
    // The preview layout and the camera parameters go out in any case. The two layer parameters
    // join them only when a screen shows a camera or this card.
    std::set<EFpgaParam> params{previewLayout, ipcCamera};
    if (camerasShown) {
        params.insert({ogLayer, ipcLayerLayout});
    }
    sendToAllScreens(params);
    pushCard<CUpload0024>(*this, slot, boardType);
    // Only screens that show this card get a push. The layers (0x0036) and the layer ids (0x0033)
    // of one screen travel in the same call.
    for (const auto& screen : cardScreens) {
        auto layers = std::make_shared<CUpload0036>();
        layers->setOutputGroups({screen->getOutputGroupIdx()});
        auto ids = std::make_shared<CUpload0033>();
        ids->setParamID(EOGParamCntType::layer, screen->getOutputGroupIdx());
        // Both answers take the request's serial number and interface. Without a frame wrapper, a
        // default-built interface is used.
        const auto& frame = getFrameWrapper();
        const tagSInterface from = frame ? frame->interface : tagSInterface {
        };
        layers->setCmdIDAndInterface(getSn(), from);
        ids->setCmdIDAndInterface(getSn(), from);
        IDataToHost::pushSharedPtrToHost({layers, ids}, UploadMethod_Active);
    }
    return {};
}
