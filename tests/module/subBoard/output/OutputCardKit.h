#pragma once

// An output card in service with its ports serving a listed screen, for the output-card tests.
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/CNetportBoardSimulator.h"
#include "module/subBoard/IO/output/netPortAndFiberBoard/COutputNetPorts.h"
#include "support/BoardTestKit.h"
#include "support/ScreenLayers.h"
#include "support/ScreenTestKit.h"

#include <vector>

namespace outputcardkit {

constexpr auto kNetportCard = static_cast<ESubBoardID>(0x84);

class OutputCardTest : public boardkit::BoardModelTest {
protected:
    void TearDown() override
    {
        screenkit::screens()->ClearOutputGroupVector();
        boardkit::BoardModelTest::TearDown();
    }

    // A net-port card with one net port per area; port k outputs areas[k] of `screen`.
    CNetportOrFiberBoardSimulator* cardOf(uint16_t slot, const std::shared_ptr<COutputGroup>& screen,
                                          const std::vector<SCanvasRect>& areas)
    {
        auto* card = putInService<CNetportBoardSimulator>(slot, kNetportCard, BoardSet_Output);
        if (card == nullptr) {
            return nullptr;
        }
        for (std::size_t k = 0; k < areas.size(); ++k) {
            auto* port = card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(k), SGlobalPort(k),
                                                                      static_cast<uint8_t>(k));
            if (screen != nullptr) {
                port->setOutputGroupId(screen->getOutputGroupIdx());
            }
            port->SetFobOrNobOutputPortArea(areas[k]);
        }
        card->CalCanvasSize();
        return card;
    }

    // A layer at `rect` showing input `idx` of a card at slot 4099 with port type `type`.
    static SOGLayerInfoData layer(uint8_t idx, uint8_t type, SCanvasRect rect = {0, 0, 1920, 1080})
    {
        SOGLayerInfoData l = layerOn(4099, 0x10, idx);
        l.OGLayerVideo.videoType = type;
        l.x = rect.x;
        l.y = rect.y;
        l.width = rect.width;
        l.height = rect.height;
        return l;
    }
    static tagSBoardPort input(uint8_t idx, uint8_t type) { return tagSBoardPort{4099, 0x10, idx, type}; }
};

}  // namespace outputcardkit
