// Layouts of the net ports (where each receiving card of a port's chain sits in the port's
// picture) and the switch that makes an output card use them.
#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputBaseFrame.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/basePara/COutputGroupBasePara.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToRcvCardFrame.h"
#include "module/toFpgaFrame/OutputCardFrameKit.h"
#include "runtime/log/CLog.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

using namespace outputcardframes;

namespace {
constexpr uint8_t kCommandLayout = 0x8A;
constexpr uint8_t kSubTypeEnable = 1;
constexpr uint8_t kSubTypeLayout = 2;
constexpr uint16_t kEnableBodyLength = 9;
constexpr uint16_t kLayoutFixedBody = 12;
constexpr std::size_t kLayoutData = kBody + kLayoutFixedBody;
// The most layout bytes one frame holds behind its fixed fields.
constexpr std::size_t kMaxLayoutLength = tagSA2FCmdDeal::kMaxFrame - kLayoutData;

// The layout the caller hands over, or each port's stored one.
struct SLayoutSource {
    uint8_t flag;
    const uint8_t* data;
    uint16_t length;
    bool stored;
};

// False, with a log, for layout data that cannot be sent: more than one frame holds, or a
// length without bytes.
bool layoutSendable(const SLayoutSource& source, const char* who)
{
    if (source.stored) {
        return true;
    }
    if (source.length > kMaxLayoutLength) {
        CLog::app_error("{}: layout of {} bytes refused, at most {} fit in a frame", who, source.length,
                        kMaxLayoutLength);
        return false;
    }
    if (source.data == nullptr && source.length != 0) {
        CLog::app_error("{}: layout of {} bytes without data refused", who, source.length);
        return false;
    }
    return true;
}

// The layout frame of one net port, addressed to `chip`; the data is converted to the screen's
// virtual pixels in the frame itself.
tagSA2FCmdDeal layoutRequest(const COutputBoardSimulator& card, const CNetportSimulator& port,
                             const COutputGroup& screen, const SLayoutSource& source, uint8_t chip)
{
    const tagSComplexLayout layout = source.stored ? port.getComplexLayout() : tagSComplexLayout{};
    const auto& stored = layout.table;
    const uint8_t* data = source.stored ? stored.data() : source.data;
    const std::size_t length = source.stored ? stored.size() : source.length;

    tagSA2FCmdDeal cmd = request(card.GetSlotToFPGA(), card.GetBoardType(), chip,
                                 static_cast<uint16_t>(kLayoutFixedBody + length), kCommandLayout, 0, false, 0);
    cmd.putU16(kBody + 1, port.GetPortIdxToBoard());
    cmd.putU16(kBody + 5, static_cast<uint16_t>(length + 4));
    cmd.putU8(kBody + 7, kSubTypeLayout);
    cmd.putU8(kBody + 8, 2);
    cmd.putU8(kBody + 11, source.flag);
    if (length != 0) {
        std::memcpy(cmd.frame + kLayoutData, data, length);
    }

    const tagSOGVirtualPixelInfo pixels = screen.getVirtualPixel()->GetVirtualPixelInfo();
    const SCanvasRect area = port.GetFobOrNobOutputPortArea();
    // The conversion works on whole entries in the frame: bytes past the data are zero and not sent.
    OutputGroupVirtualPixel::realToVirtualConnect(pixels.status, pixels.flags & tagSOGVirtualPixelInfo::kTraceMode,
                                                  (pixels.flags & tagSOGVirtualPixelInfo::kColumnOffset) != 0 ? 1 : 0,
                                                  (pixels.flags & tagSOGVirtualPixelInfo::kRowOffset) != 0 ? 1 : 0,
                                                  static_cast<uint16_t>(area.x), static_cast<uint16_t>(area.y),
                                                  cmd.frame + kLayoutData, tagSA2FCmdDeal::kMaxFrame - kLayoutData);
    return cmd;
}

// Without the device's basic data nothing about layouts is sent.
bool hasBasicData()
{
    CDeviceSimulatorHelper* hub = device()->getDeviceSimulatorHelper();
    return hub != nullptr && hub->getBasicData() != nullptr;
}
}  // namespace

CArmToFpgaFrame::FrameList CArmToFpgaFrame::enableLayout_ex(const std::list<SBoard>& boards, uint8_t flag)
{
    spdlog::debug("qmd {}", "enableLayout_ex");
    spdlog::debug("qmd CArmToFpgaFrame::enableLayout_ex pEnableLayout->flag {}", 0);
    FrameList frames;
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        tagSA2FCmdDeal cmd = request(card->GetSlotToFPGA(), card->GetBoardType(), 0, kEnableBodyLength, kCommandLayout,
                                     0, true, screen->getOutputGroupIdx().getValue());
        cmd.putU16(kBody + 1, SFpgaChipPort::getMaxValue());
        cmd.putU16(kBody + 5, 1);
        cmd.putU8(kBody + 7, kSubTypeEnable);
        cmd.putU8(kBody + 8, static_cast<uint8_t>(flag & screen->getBasePara()->GetEnableLayout()));
        for (const auto& entry : card->GetPortWithChipIdx()) {
            cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = entry.first.getValue();
            frames.push_back(sendSFrameWrapper_ex(cmd, "enableLayout_ex"));
        }
    }
    log("enableLayout_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setLayout_ex(const std::list<SBoard>& boards, SGlobalPort port,
                                                         uint8_t flag, const uint8_t* data, uint16_t length,
                                                         uint8_t storedLayout)
{
    spdlog::debug("qmd {}", "setLayout_ex");
    FrameList frames;
    const bool allPorts = port.getValue() == SGlobalPort::getMaxValue();
    if (CDeviceSlotConfig* config = device()->getSlotConfig();
        config != nullptr && !allPorts && port.getValue() >= config->GetAllOutputBoardMaxNetportCnt()) {
        return frames;
    }
    const SLayoutSource source{flag, data, length, storedLayout != 0};
    if (!layoutSendable(source, "setLayout_ex")) {
        return frames;
    }

    if (allPorts) {
        for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
            const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
            if (screen == nullptr) {
                continue;
            }
            for (CNetportSimulator* net : card->getPortSimulators<CNetportSimulator*>()) {
                // One frame for the port's own chip, one for chip 0.
                tagSA2FCmdDeal cmd = layoutRequest(*card, *net, *screen, source, net->GetChipIdx().getValue());
                frames.push_back(sendSFrameWrapper_ex(cmd, "setLayout_ex"));
                cmd.frame[tagSA2FCmdDeal::kOffsetChipIdx] = 0;
                frames.push_back(sendSFrameWrapper_ex(cmd, "setLayout_ex"));
            }
        }
    } else {
        auto* card = dynamic_cast<COutputBoardSimulator*>(device()->getGlobalNetportFiberBoardSimulator(port, 1));
        CNetportSimulator* net = device()->getGlobalNetportSimulator(port, 1);
        const std::shared_ptr<COutputGroup> screen = net != nullptr ? net->getOutputGroup() : nullptr;
        if (card == nullptr || screen == nullptr) {
            return frames;
        }
        const uint8_t chip = card->GetPortWithChipIdx().empty() ? 0 : net->GetChipIdx().getValue();
        frames.push_back(sendSFrameWrapper_ex(layoutRequest(*card, *net, *screen, source, chip), "setLayout_ex"));
    }
    log("setLayout_ex");
    return frames;
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::setLayoutConnectionData_ex(const std::list<SBoard>& boards,
                                                                       SGlobalPort port, uint8_t flag,
                                                                       const uint8_t* data, uint16_t length,
                                                                       uint8_t storedLayout)
{
    FrameList frames;
    // Refused before anything is switched off, so that no card is left without its layouts.
    if (!hasBasicData() ||
        !layoutSendable(SLayoutSource{flag, data, length, storedLayout != 0}, "setLayoutConnectionData_ex")) {
        return frames;
    }
    for (const SBoard& key : boards) {
        const std::list<SBoard> one{key};
        frames.splice(frames.end(), enableLayout_ex(one, 0));
        frames.splice(frames.end(), setLayout_ex(one, port, flag, data, length, storedLayout));
        frames.splice(frames.end(), enableLayout_ex(one, 1));
    }
    return frames;
}

void CArmToFpgaFrame::setLayoutConnectionData(const std::list<SBoard>& boards, SGlobalPort port, uint8_t flag,
                                              const uint8_t* data, uint16_t length, uint8_t storedLayout)
{
    const FrameList frames = setLayoutConnectionData_ex(boards, port, flag, data, length, storedLayout);
    if (frames.empty()) {
        return;
    }
    // One serial frame even for a single frame: the cards take the switch and the layouts as one.
    sendOutputFrame(std::make_shared<COutputSerialFrame>(frames));
}

CArmToFpgaFrame::FrameList CArmToFpgaFrame::EnableLayoutConnection_ex(const std::list<SBoard>& boards)
{
    FrameList frames;
    if (!hasBasicData()) {
        return frames;
    }
    for (COutputBoardSimulator* card : cardsOf<COutputBoardSimulator*>(boards)) {
        const std::shared_ptr<COutputGroup> screen = card->getOutputGroup();
        if (screen == nullptr) {
            continue;
        }
        const std::list<SBoard> one{card->getBoardKey()};
        frames.splice(frames.end(), enableLayout_ex(one, 1));
        // Without layouts the receiving cards fall back to their own parameters.
        if (screen->getBasePara()->GetEnableLayout() == 0) {
            frames.splice(frames.end(), CArmToRcvCardFrame::loadRcvCardParam_ex(one));
        }
    }
    return frames;
}

void CArmToFpgaFrame::EnableLayoutConnection(std::vector<std::shared_ptr<COutputGroup>> /*screens*/)
{
    // The layout-connection command is served by the dispatcher's layout-enable step.
}
