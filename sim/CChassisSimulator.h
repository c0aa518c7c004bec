#pragma once

#include "sim/CBackBoardFlash.h"
#include "sim/CCardFlash.h"
#include "sim/CChassis.h"
#include "sim/CFanFirmware.h"
#include "sim/CFpgaLinkPeer.h"
#include "sim/CIpCardFirmware.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The FPGA side of a chassis: answers every board-information request (0x09)
// on the loopback FPGA link with the chassis' board-information answer, one
// packet per chip record, and records every frame it receives (peer()).
// Cards can be plugged, pulled and changed while it runs; the next answer
// reports the change.
class CChassisSimulator {
public:
    static constexpr std::size_t kCommandOffset = CFpgaLinkPeer::kHeaderSize + 16;
    static constexpr uint8_t kBoardInfoRequest = 0x09;

    // Binds 127.0.0.1:port (0: any free port).
    explicit CChassisSimulator(CChassis chassis, uint16_t port = 0);
    ~CChassisSimulator();
    CChassisSimulator(const CChassisSimulator&) = delete;
    CChassisSimulator& operator=(const CChassisSimulator&) = delete;

    bool valid() const { return m_peer.valid(); }
    uint16_t port() const { return m_peer.port(); }
    CFpgaLinkPeer& peer() { return m_peer; }

    CChassis chassis() const;
    // Replaces the whole chassis (a re-read file).
    void setChassis(CChassis chassis);
    // Puts `card` in `slot`, in place, replacing what was there.
    void plugCard(uint16_t slot, CChassis::SCard card);
    // The card in `slot` reports not in place; false when the slot is empty.
    bool pullCard(uint16_t slot);
    // Applies `change` to the card in `slot`; false when the slot is empty.
    bool changeCard(uint16_t slot, const std::function<void(CChassis::SCard&)>& change);

    // The board-information answer of the chassis as it is now.
    std::vector<CFpgaLinkPeer::Bytes> answer() const;
    // Board-information requests received so far.
    std::size_t boardInfoRequests() const;
    // Waits until `count` requests came; false on time-out.
    bool waitForBoardInfoRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    static bool isBoardInfoRequest(const CFpgaLinkPeer::Bytes& frame);
    // The firmware of the IP input card in `slot` (board type 0x24), or null. Each IP card of the
    // chassis runs one; it lives as long as its slot holds an IP card.
    std::shared_ptr<CIpCardFirmware> ipCard(uint16_t slot) const;
    // The flash the slow-upgrade frames wrote into the card in `slot`; empty before any.
    CCardFlash cardFlash(uint16_t slot) const;
    // The fan firmware of the back board and the fan-control boards.
    CFanFirmware& fans() { return m_fans; }
    // The back board's serdes parameter flash; it keeps what was written while the simulator runs.
    CBackBoardFlash& backBoardFlash() { return m_backBoardFlash; }

private:
    std::vector<CFpgaLinkPeer::Bytes> respond(const CFpgaLinkPeer::Frame& frame);
    // Gives every IP card of the chassis its firmware; under m_mutex.
    void syncIpCards();
    // Plays a slow-upgrade frame on the flash of the addressed cards (0xFFFF: every card of the
    // board type); their chips then report the flash's status bits. False for other frames.
    bool playFlash(const CFpgaLinkPeer::Bytes& fpga);
    // A back board sits in the chassis and answers.
    // The back board's chips report the flash's check in their upgrade flags.
    void showBackBoardFlashStatus();
    bool backBoardInPlace() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_requestSeen;
    CChassis m_chassis;
    std::size_t m_requests = 0;
    std::map<uint16_t, std::shared_ptr<CIpCardFirmware>> m_ipCards;
    std::map<uint16_t, CCardFlash> m_flashes;
    CFanFirmware m_fans;
    CBackBoardFlash m_backBoardFlash;
    // Last: its thread calls respond, which uses the members above.
    CFpgaLinkPeer m_peer;
};
