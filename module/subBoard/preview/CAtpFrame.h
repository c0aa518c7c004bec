#pragma once

// The link to the preview (multiviewer) boards: what they show of the screens.
//
// STAND-IN until the preview boards land: each message is recorded in CStandInRequests instead of
// being sent. The preview-board link replaces this class and keeps its names.
class CAtpFrame {
public:
    // The names of all screens.
    static void sendEchoName();
    // Where each screen's echo sits; `updateDisplays` also refreshes the preview displays.
    static void sendEchoLayout(bool updateDisplays);
};
