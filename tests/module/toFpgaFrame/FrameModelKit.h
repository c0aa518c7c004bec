#pragma once

// A small device for the frame builders: output cards with net ports on
// chips, a back board, screens that the cards' ports serve, and the expected
// bytes of a frame as the raw link carries it.
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/fade/CFadeProcess.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "module/subBoard/backBoard/CBackBoardSimulator.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/FpgaFrameTestOutput.h"
#include "tests/support/BoardTestKit.h"

#include <initializer_list>
#include <vector>

namespace framekit {

using Bytes = std::vector<uint8_t>;

constexpr ESubBoardID kNetportCard = static_cast<ESubBoardID>(0x84);
constexpr uint16_t kBackSlot = 241;

// Where a test port sits: the chip that drives it and its index on the card.
struct PortPlace {
    uint8_t chip;
    uint8_t idxToBoard;
};

// A frame header (frame interval 1 ms) followed by `body`.
inline Bytes frame(uint16_t slot, uint8_t type, uint8_t screenFlag, uint8_t screenIdx, uint8_t chip, const Bytes& body)
{
    const auto length = static_cast<uint16_t>(body.size());
    Bytes bytes(16 + body.size(), 0);
    bytes[0] = 1;
    bytes[1] = static_cast<uint8_t>(slot & 0xFF);
    bytes[2] = static_cast<uint8_t>(slot >> 8);
    bytes[3] = 1;
    bytes[4] = screenFlag;
    bytes[5] = screenIdx;
    bytes[6] = type;
    bytes[7] = chip;
    bytes[14] = static_cast<uint8_t>(length & 0xFF);
    bytes[15] = static_cast<uint8_t>(length >> 8);
    std::copy(body.begin(), body.end(), bytes.begin() + 16);
    return bytes;
}

// What a built (not sent) frame carries on the raw link: a frame of 32 bytes
// or less is padded to 32 and announces the 16 body bytes of the padding.
inline Bytes onWire(Bytes bytes)
{
    if (bytes.size() <= 32) {
        bytes.resize(32, 0);
        bytes[14] = 16;
        bytes[15] = 0;
    }
    return bytes;
}

inline std::vector<Bytes> lanFrames(const std::list<std::shared_ptr<SFrameWrapper>>& frames)
{
    std::vector<Bytes> all;
    for (const auto& w : frames) {
        all.push_back(w ? lanFrame(*w) : Bytes{});
    }
    return all;
}

class FrameModelTest : public boardkit::BoardModelTest {
protected:
    void TearDown() override
    {
        ogManager()->ClearOutputGroupVector();
        for (uint8_t id = 0; id < 8; ++id) {
            CFadeProcess::setWorking(SScreenGroupId(id), false);
        }
        boardkit::BoardModelTest::TearDown();
    }

    static COutputGroupManger* ogManager() { return device()->getDeviceSimulatorHelper()->getOgManger(); }

    // A net-port card in service with the given ports (port n on its chip is its n-th port there).
    CNetportOrFiberBoardSimulator* netportCard(uint16_t slot, std::initializer_list<PortPlace> ports)
    {
        auto* card = putInService<CNetportBoardSimulator>(slot, kNetportCard, BoardSet_Output);
        if (card == nullptr) {
            return nullptr;
        }
        uint16_t global = 0;
        for (const PortPlace& place : ports) {
            card->createPortSimulator<CNetportSimulator>(SAllChipIdx(place.chip), SFpgaChipPort(place.idxToBoard),
                                                         SGlobalPort(global++), place.idxToBoard);
        }
        return card;
    }

    CBackBoardSimulator* backBoard(uint16_t slot = kBackSlot)
    {
        return putInService<CBackBoardSimulator>(slot, Board_Back, BoardSet_Back);
    }

    // A screen that the ports of `cards` serve and whose mapping names them.
    static std::shared_ptr<COutputGroup> screenOf(uint8_t id, std::initializer_list<COutputBoardSimulator*> cards,
                                                  EOgScreenType type = OgScreenType_VideoPort)
    {
        return serve(screenkit::listedScreen(SScreenGroupId(id), type), cards);
    }
    // The same (screens are listed by the device's screen manager, so that ports find them).
    static std::shared_ptr<COutputGroup> listedScreenOf(uint8_t id, std::initializer_list<COutputBoardSimulator*> cards)
    {
        auto screen = screenkit::listedScreen(SScreenGroupId(id));
        return screen != nullptr ? serve(screen, cards) : nullptr;
    }
    static std::shared_ptr<COutputGroup> serve(std::shared_ptr<COutputGroup> screen,
                                               std::initializer_list<COutputBoardSimulator*> cards)
    {
        for (COutputBoardSimulator* card : cards) {
            for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
                screenkit::serveScreen(port, screen);
            }
            screenkit::mapCard(screen, card);
        }
        return screen;
    }

    // Every port of `card` outputs (0, 0, 1920, 1080) of its screen, which becomes the card's canvas.
    static void giveCanvas(COutputBoardSimulator* card)
    {
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            port->SetFobOrNobOutputPortArea(SCanvasRect{0, 0, 1920, 1080});
        }
        card->CalCanvasSize();
    }
    // A layer over that canvas showing `input`.
    static SOGLayerInfoData layerShowing(const tagSBoardPort& input)
    {
        SOGLayerInfoData layer;
        layer.OGLayerVideo.boardSlot = input.slot;
        layer.OGLayerVideo.boardType = input.boardType;
        layer.OGLayerVideo.videoIdx = input.portIdx;
        layer.OGLayerVideo.videoType = input.portType;
        layer.width = 1920;
        layer.height = 1080;
        return layer;
    }

    RecordingFpgaOutput out;
};

}  // namespace framekit
