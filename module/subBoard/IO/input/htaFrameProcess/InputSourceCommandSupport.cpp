/*
 * Turns the opening bytes of a request into live simulator objects, and carries results out to
 * storage, the FPGA and the host. An address from SVideoPortAddr::read feeds findSource, whose
 * ELookup result tells how far the look-up got. Text fields pass through fixedText for their
 * bounds and convertName for their encoding. No state is kept here between calls.
 */
#include "module/subBoard/IO/input/htaFrameProcess/InputSourceCommandSupport.h"

#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstring>

namespace inputcmd {

// Reading goes through at(), so a payload shorter than six bytes throws std::out_of_range instead
// of giving a half-filled address. The slot is little-endian: bytes 0x02 0x01 give 0x0102.
SVideoPortAddr SVideoPortAddr::read(const Bytes& payload)
{
    SVideoPortAddr addr;
    addr.slot = le16(payload, 0);
    addr.boardType = payload.at(2);
    addr.boardIdx = payload.at(3);
    addr.videoType = payload.at(4);
    addr.videoIdx = payload.at(5);
    return addr;
}

std::string addrText(const SVideoPortAddr& a)
{
    return fmt::format("slot=0x{:02x}, boardType=0x{:02x}, boardIdx=0x{:02x}, videoType=0x{:02x}, videoIdx=0x{:02x}",
                       a.slot, a.boardType, a.boardIdx, a.videoType, a.videoIdx);
}

// On failure `found` keeps what was reached: CardStarting leaves only the card set, NoSource
// leaves card and port.
ELookup findSource(const SVideoPortAddr& addr, SSource& found)
{
    found = SSource{};
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    if (device == nullptr) {
        return ELookup::NoDevice;
    }
    found.card =
        device->getSubBoardSimulator<CInputBoardSimulator*>(addr.slot, static_cast<ESubBoardID>(addr.boardType), 1);
    if (found.card == nullptr) {
        return ELookup::NoCardOrPort;
    }
    // The card first, whether or not its port is there: a card still starting may report that port
    // later, and until it has started the request waits as at a port it has.
    if (found.card->isStarting()) {
        spdlog::error("slot:{} boardType:{} is still starting, the source is not changed", addr.slot, addr.boardType);
        return ELookup::CardStarting;
    }
    found.port = found.card->getPortSimulator<CInputPortSimulator*>(addr.videoIdx);
    if (found.port == nullptr) {
        return ELookup::NoCardOrPort;
    }
    found.source = found.port->getVideoSource();
    return found.source != nullptr ? ELookup::Found : ELookup::NoSource;
}

std::string fixedText(const Bytes& payload, std::size_t at, std::size_t size)
{
    // Besides giving empty text for a field past the end, this keeps the subtraction below from
    // wrapping.
    if (at >= payload.size()) {
        return {};
    }
    const auto* chars = reinterpret_cast<const char*>(payload.data() + at);
    // A field without a zero byte ends at its size or at the payload's end: size 32 at offset 6 of
    // a 20-byte payload reads at most 14 bytes.
    return std::string(chars, strnlen(chars, std::min(size, payload.size() - at)));
}

SName convertName(const CHostToArmBaseFrame& frame, const std::string& received)
{
    SName name;
    name.utf8 = frame.getEncodingString(received, EncodeMode_UTF8);
    // An empty name that arrived empty is valid, so it does not count as a failed conversion.
    name.failed = !frame.isUtf8() && !received.empty() && name.utf8.empty();
    return name;
}

void save(const std::set<IBaseStoreParam*>& params, bool immediate)
{
    SStoreParamItem(params, {}, immediate).activeSaveThread();
}

void sendClipToScreens(const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
    CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr;
    if (engine == nullptr) {
        return;
    }
    // This is a reference to a shared set, so kinds already pending in it are passed along with
    // the two added here.
    std::set<EFpgaParam>& params = CHostToArmBaseFrame::getSendParamFlagToFpga();
    params.insert(inputClip);
    params.insert(ogLayer);
    engine->SetParamToFpga(params, screens, false);
}

CBaseFrame::FrameList answer(CHostToArmBaseFrame& frame, uint16_t status, uint16_t value)
{
    CBaseFrame::FrameList frames;
    // A null reply leaves the list empty, which callers must accept.
    if (auto reply = frame.responseSuccess(static_cast<tagEReturnStatus>(status), value, nullptr, 0, true)) {
        frames.push_back(std::move(reply));
    }
    return frames;
}

}  // namespace inputcmd
