#pragma once

// Output cards whose ports have areas on a screen's canvas, and frame bodies written field by
// field, for the area, background, grouping, vsync, frequency-multiplication and 3D frames.
#include "module/subBoard/IO/output/port/CVideoOutputPortSimulator.h"
#include "support/ScreenTestKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace outputkit {

using framekit::Bytes;

constexpr auto kVideoCard = static_cast<ESubBoardID>(0xA1);
constexpr uint16_t kBack = 0xF1;
constexpr EVideoPortType kHdmiPort = 0xA1;

// A frame body of `length` bytes starting with the command and sub-command.
class Body {
public:
    Body(std::size_t length, uint8_t command, uint8_t subCommand = 0) : m_bytes(length, 0)
    {
        m_bytes.at(0) = command;
        m_bytes.at(1) = subCommand;
    }
    Body& u8(std::size_t offset, uint8_t value)
    {
        m_bytes.at(offset) = value;
        return *this;
    }
    Body& u16(std::size_t offset, uint16_t value)
    {
        u8(offset, static_cast<uint8_t>(value & 0xFF));
        return u8(offset + 1, static_cast<uint8_t>(value >> 8));
    }
    Body& u32(std::size_t offset, uint32_t value)
    {
        u16(offset, static_cast<uint16_t>(value & 0xFFFF));
        return u16(offset + 2, static_cast<uint16_t>(value >> 16));
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// The frame as a built wrapper carries it (short frames padded).
inline Bytes wire(uint16_t slot, uint8_t type, uint8_t screenFlag, uint8_t screenIdx, uint8_t chip, const Body& body)
{
    return framekit::onWire(framekit::frame(slot, type, screenFlag, screenIdx, chip, body.bytes()));
}

class OutputCardFrameTest : public framekit::FrameModelTest {
protected:
    // A video output card in service with HDMI ports (port n on its chip is its n-th port there).
    CVideoOutputBoardSimulator* videoCard(uint16_t slot, std::initializer_list<framekit::PortPlace> ports)
    {
        auto* card = putInService<CVideoOutputBoardSimulator>(slot, kVideoCard, BoardSet_Output);
        if (card == nullptr) {
            return nullptr;
        }
        uint16_t global = 0;
        for (const framekit::PortPlace& place : ports) {
            card->createPortSimulator<CVideoOutputPortSimulator>(kHdmiPort, SAllChipIdx(place.chip),
                                                                 SFpgaChipPort(place.idxToBoard), SGlobalPort(global++),
                                                                 place.idxToBoard);
        }
        return card;
    }

    // A screen of `type` (0: video-output ports) with the defaults of a new screen.
    static std::shared_ptr<COutputGroup> newScreen(uint8_t id, uint8_t type)
    {
        auto screen = screenkit::listedScreen(SScreenGroupId(id), static_cast<EOgScreenType>(type));
        screen->getVsync()->init();
        return screen;
    }

    // Port k of `card` serves `screen` with areas[k]; a null screen leaves the port without one.
    // The screen's mapping names the card.
    static void place(COutputBoardSimulator* card, const std::shared_ptr<COutputGroup>& screen,
                      const std::vector<SCanvasRect>& areas)
    {
        const std::vector<COutputPortSimulator*> ports = card->getPortSimulators<COutputPortSimulator*>();
        for (std::size_t k = 0; k < ports.size() && k < areas.size(); ++k) {
            screenkit::serveScreen(ports[k], screen);
            ports[k]->SetFobOrNobOutputPortArea(areas[k]);
        }
        if (screen != nullptr) {
            screenkit::mapCard(screen, card);
        }
        card->CalCanvasSize();
    }
    // Every port of `card` leaves its screen, which becomes the card's last one.
    static void leave(COutputBoardSimulator* card)
    {
        for (COutputPortSimulator* port : card->getPortSimulators<COutputPortSimulator*>()) {
            screenkit::serveScreen(port, nullptr);
        }
        card->CalCanvasSize();
    }
};

}  // namespace outputkit
