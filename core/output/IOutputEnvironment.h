#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CShareBudget;
struct SFrameWrapper;
struct tagSInterface;

// What the output side needs from the rest of the program: the data manager's
// microsecond time base, whether the front panel is being upgraded, the event
// loop's sender and the SPI link to the FPGA. The program uses
// processEnvironment(); tests hand the output manager and its threads an
// environment of their own.
class IOutputEnvironment {
public:
    virtual ~IOutputEnvironment() = default;

    virtual uint64_t getTimeStamp() = 0;
    virtual bool isFontPanelUpgrading() = 0;
    virtual void sendData(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Whether `length` more bytes for the host TCP connection `connection`, behind `ahead` bytes an
    // output thread holds for it already, stay within the connection's bound on waiting output;
    // past it the connection is closed. `host` learns the connection's host: its key in
    // hostAnswers(). By default every frame passes, its host named from the connection's peer
    // address and generation as the host channel names it.
    virtual bool admitsHostOutput(const tagSInterface& connection, std::size_t ahead, std::size_t length,
                                  uint64_t& host);
    // The answers waiting for each host, in which the bytes an output thread holds for a host count
    // until it hands them on; none by default (not counted).
    virtual CShareBudget* hostAnswers();
    // Whether `frame` answers a host that sent its command by datagram: no connection, the UDP host
    // socket as its handle and the sender in its peer address. `host` learns the sender's host: the
    // key its datagrams wait under for their turn, and its key in hostAnswers().
    virtual bool datagramHostOf(const SFrameWrapper& frame, uint64_t& host);
    // Gives the allocator's free pages back to the system (malloc_trim).
    virtual void trimMemory();
    // One SPI transfer to the FPGA (the SPI output thread writes there directly).
    virtual void sendDataToFpgaSpi(uint8_t* data, uint16_t length) = 0;

    // Reads the centre manager's data manager, asks the front-panel hook and
    // sends through the event loop.
    static IOutputEnvironment& processEnvironment();

    // How processEnvironment learns whether the front panel is being upgraded (the upgrade
    // manager lives above the output side); the composition root sets it at start-up. While it
    // is empty no upgrade is running. Answers the hook it replaces.
    using FontPanelUpgradingHook = bool (*)();
    static FontPanelUpgradingHook setFontPanelUpgradingHook(FontPanelUpgradingHook hook);
};
