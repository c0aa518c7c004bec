#pragma once

#include <cstdint>
#include <map>

class CInputPortSimulator;

// Follows the IP cards' camera decode status: called before and after every decode-status report
// of a card, it compares which cards decode each listed camera and whether each card's input
// counts as having signal, and sends the camera window layout and the preview again for every
// screen when a camera window has to move to another card or a card's signal flipped. A member
// of the hub; only the FPGA answer thread calls it.
class CSubBoardInfoChange {
public:
    CSubBoardInfoChange() = default;
    virtual ~CSubBoardInfoChange() = default;
    CSubBoardInfoChange(const CSubBoardInfoChange&) = delete;
    CSubBoardInfoChange& operator=(const CSubBoardInfoChange&) = delete;

    // false: records the state before a report; true: compares with it and sends.
    void dealIpcStatusChange(bool send);
    // Whether the port's input counts as having signal; for an IP card, whether a camera it shows
    // decodes on it.
    bool getInputPortSignalConnectStatus(CInputPortSimulator* port);

private:
    // Per camera id: bit k set when the camera decodes on the IP card of input board-set index k
    // (modulo 32), as seen at the previous call.
    std::map<uint16_t, uint32_t> m_lastIpcStatusSlots;
    // Per IP card host slot: its signal state at the previous call.
    std::map<uint16_t, uint8_t> m_lastSlotsIpcDecodeStatus;
};
