#pragma once

#include <cstdint>
#include <vector>

namespace previewboard {
class CPortDisplay;
}

// The link to the preview (multiviewer) boards: what they show of the inputs and the screens.
//
// STAND-IN until the preview-board link lands: each message is recorded in CStandInRequests instead
// of being sent. The preview-board link replaces this class and keeps its names. What the link does
// beside the sending is real: a layout it would send is handed to every preview output port.
class CAtpFrame {
public:
    // The names of all screens.
    static void sendEchoName();
    // Where each screen's echo sits; `updateDisplays` also hands the layout to the ports.
    static void sendEchoLayout(bool updateDisplays);
    // Where each input's preview sits; the layout is also handed to the ports.
    static void sendPreviewLayout();

    // Per output port of the card: each records the port (slot and index on its card) and the
    // command. The port display calls them from its state handlers with its lock held shared, so
    // they must not take the display's lock.
    static void setPortDisplayMode(previewboard::CPortDisplay* display);
    static void setPortDisplayMultiPageNum(previewboard::CPortDisplay* display);
    static void setPortDisplayMultiPageCarousel(previewboard::CPortDisplay* display);
    static void setPortDisplayLogo(previewboard::CPortDisplay* display);
    static void setPortDisplayExclusiveLayer(previewboard::CPortDisplay* display);
    static void clearPortLayers(previewboard::CPortDisplay* display);
    static void setPortAllLayers(previewboard::CPortDisplay* display);
    static void setPortMultiLayer(previewboard::CPortDisplay* display, const std::vector<uint32_t>& layerIds);
};
