// Input EDID frames: the 256 EDID bytes each input port presents to its source.
#include "core/edid/EDID.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/base/simulator/CSecurityData.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/message/CMesssgBase.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

namespace {
constexpr uint8_t kCommandInputEdid = 0x69;
constexpr uint16_t kAllSlots = 0xFFFF;
constexpr uint16_t kPortsPerCard = 6;
constexpr uint8_t kEdidFrameIntervalMs = 10;
// The body length counts from the command byte: 8 bytes ahead of the EDID plus the EDID itself, so
// 256 EDID bytes give 264. The 8 is the same distance as in kBodyEdid, so the two must change
// together.
constexpr uint16_t kEdidBodyLength = 8 + kEdidLength;
constexpr std::size_t kBodyPort = tagSA2FCmdDeal::kOffsetCommand + 2;
constexpr std::size_t kBodyEdidLength = tagSA2FCmdDeal::kOffsetCommand + 6;
constexpr std::size_t kBodyEdid = tagSA2FCmdDeal::kOffsetCommand + 8;
const std::string kEdidNotifyTopic = "MSG_SetInputEDID_Notify";
const std::string kText = "setInputVideoEDID_ex";

// The chip the EDID frame names: cards whose FPGA takes the EDIDs of all its
// ports on one further chip are told the number of chips that carry ports.
uint8_t edidChipIdx(CInputBoardSimulator& board, const CInputPortSimulator& port)
{
    // The labels mix decimal and hexadecimal: 36 and 0x36 (54) are two different card types, so
    // rewriting one base as the other needs care.
    switch (static_cast<uint8_t>(board.GetBoardType())) {
        case 35:
        case 36:
        case 37:
        case 38:
        case 0x32:
        case 0x36: return static_cast<uint8_t>(board.GetPortWithChipIdx().size());
        // This type names chip 2 for each of its ports, whatever index the port holds.
        case 0x12: return 2;
        default: return port.GetChipIdx().getValue();
    }
}

// Gives the bytes as text for the log: the two bytes 0 and 255 become "0x00 0xff". A count of 0
// gives an empty string.
std::string hexBytes(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    // Each byte takes four characters plus a separator, so five per byte covers the whole text
    // without growing it.
    text.reserve(count * 5);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += fmt::format("0x{:02x}", bytes[i]);
    }
    return text;
}

// The device-wide inputs of CalEDID. The defaults stand for any value whose source object is not
// there.
struct SEdidSettings {
    uint8_t customProductType = 0;
    bool simpleEdid = false;
};

// Each of the two sources is checked on its own, so a null one leaves its default and does not
// stop the other from being read.
SEdidSettings edidSettings()
{
    SEdidSettings settings;
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return settings;
    }
    if (CSecurityData* security = hub->getSecurityData(); security != nullptr) {
        settings.customProductType = security->GetCustomProductType().enable;
    }
    if (CBasicData* basic = hub->getBasicData(); basic != nullptr) {
        // Bit 5 alone decides: 0x20 gives true, 0x1F gives false.
        settings.simpleEdid = ((basic->GetVpMiscellaneous() >> 5) & 1) != 0;
    }
    return settings;
}

// Builds the complete frame of one port: header, port index, EDID length, then the EDID computed
// from the port's video record. The caller must have checked the port for null, as it arrives by
// reference.
std::shared_ptr<SFrameWrapper> edidFrame(CInputBoardSimulator& board, CInputPortSimulator& port,
                                         const SEdidSettings& settings)
{
    // Held by value, so the calculation and the log line below work from the same record.
    const tagSVibVideoEDID record = port.getVideoSource()->getVideoEDID();
    const uint8_t edidType = CSubBoardSimulator::getVideoEdidType(port.GetPortType(), 0);
    const uint8_t chipIdx = edidChipIdx(board, port);
    const uint8_t portIdx = port.GetPortIdxToBoard();
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(board.GetSlot(), board.GetBoardType(), chipIdx, kEdidBodyLength, kCommandInputEdid, 0x00,
                  kEdidFrameIntervalMs);
    // The request goes to the card, whichever chip the frame names.
    cmd.chipIdx = 0;
    cmd.putU8(kBodyPort, portIdx);
    cmd.putU16(kBodyEdidLength, static_cast<uint16_t>(kEdidLength));
    // CalEDID writes straight into the frame at kBodyEdid, so the log line has to come after it to
    // show the bytes that the frame carries.
    CalEDID(board.GetBoardType(), port.GetPortType(), portIdx, edidType, &record, cmd.frame + kBodyEdid,
            settings.customProductType, settings.simpleEdid);
    spdlog::info("{} board{} chipIdx:{}, videoIdx:{}, freq:{}, width:{}, height:{} edid data{}", kText,
                 static_cast<int>(board.GetBoardType()), chipIdx, portIdx, record.freq, record.width, record.height,
                 hexBytes(cmd.frame + kBodyEdid, kEdidLength));
    return CArmToFpgaFrame::sendSFrameWrapper_ex(cmd, kText);
}
}  // namespace

// Returns the frames instead of sending them. With slot 0xFFFF videoIdx is ignored and the first
// six ports of each matching card are covered; otherwise only the port videoIdx is. A rejected
// request gives an empty list, while a valid one that matches no port still gets the closing
// delay.
CArmToFpgaFrame::FrameList CArmToFpgaFrame::setInputVideoEDID_ex(uint16_t slot, ESubBoardID boardType,
                                                                 uint16_t videoIdx)
{
    spdlog::info("{} slot:{}, boardType:{}, videoIdx:{}", kText, slot, static_cast<int>(boardType), videoIdx);
    const bool allSlots = slot == kAllSlots;
    // Card type and port index are checked only for a single slot; the all-slots request uses no
    // port index and passes its card type on to the lookup as given.
    if (!allSlots && (boardType == Board_Invalid || videoIdx >= kPortsPerCard)) {
        return {};
    }
    // The range is half open: videoIdx 4 gives 4 to 5, all slots give 0 to 6.
    const uint16_t first = allSlots ? 0 : videoIdx;
    const uint16_t last = allSlots ? kPortsPerCard : static_cast<uint16_t>(videoIdx + 1);
    // Read once before the loop, so that all EDIDs of one request are computed with the same
    // settings.
    const SEdidSettings settings = edidSettings();
    FrameList frames;
    for (CInputBoardSimulator* board :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CInputBoardSimulator*>(slot, boardType, 1)) {
        const auto portCount = static_cast<uint16_t>(board->getPortSimulators<CInputPortSimulator*>().size());
        // The card's own port count cuts the range: on a four-port card an all-slots request stops
        // after port 3, and a request for port 5 builds nothing.
        for (uint16_t i = first; i < std::min(last, portCount); ++i) {
            CInputPortSimulator* port = board->getPortSimulator<CInputPortSimulator*>(static_cast<uint8_t>(i));
            if (port == nullptr) {
                spdlog::info("{} slot:{}, boardType:{}, videoIdx:{}", kText, slot, static_cast<int>(boardType),
                             videoIdx);
                continue;
            }
            frames.push_back(edidFrame(*board, *port, settings));
            // One notification per port, published as soon as its frame is in the list and before
            // the caller receives that list.
            CMessageCenter::instance()->publish(std::make_shared<CMesssgBoard>(
                kEdidNotifyTopic, board->GetSlot(), static_cast<uint8_t>(board->GetBoardType()), i));
        }
    }
    // The delay comes once, behind the frames of all cards, not after each port.
    frames.splice(frames.end(), setDelayFrame_ex_Ms(CframeIntervalMs(kEdidFrameIntervalMs)));
    return frames;
}

void CArmToFpgaFrame::setInputVideoEDID(uint16_t slot, ESubBoardID boardType, uint16_t videoIdx)
{
    // A rejected request reaches this call as an empty list.
    sendNormalComposistSerialFrames(setInputVideoEDID_ex(slot, boardType, videoIdx));
}
