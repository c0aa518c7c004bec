#pragma once

#include "core/interface/SBoardHotPlug.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CAbsDetect;
class CInputBoardSimulator;
class CInputPortSimulator;

// What every input-card answer shares: the 32-byte block header (magic, answer id, block length,
// record size, record count), the 6-byte port identity that opens most records, and the choice of
// cards and ports. Bytes are written little-endian, and only where the answer buffer has room.
struct SInputAnswerBlock {
    static constexpr uint32_t kMagic = 0xABABABAB;
    static constexpr std::size_t kHeaderLength = 32;
    static constexpr std::size_t kPortIdentityLength = 6;

    struct SCardPorts {
        CInputBoardSimulator* card = nullptr;
        std::vector<CInputPortSimulator*> ports;
    };

    // The available input cards named by `keys`, in the device's board order, each with its ports
    // in port order (sub-ports in place of their port) that have a video source. Cards holding an
    // error code and cards without ports are left out.
    static std::vector<SCardPorts> chooseCards(const std::list<SBoard>& keys);
    static std::vector<CInputPortSimulator*> portsOf(CInputBoardSimulator& card);

    // Zeroes the header and writes magic, id and record size; false when the buffer cannot hold it.
    static bool begin(CAbsDetect& answer, uint16_t answerId, uint32_t recordSize);
    // Writes the block length and the record count into the header; returns the length.
    static uint32_t end(CAbsDetect& answer, std::size_t length, std::size_t count);

    // Zeroes `size` bytes at `offset` when they fit; otherwise logs that a `typeName` did not fit
    // at `offset` and returns false.
    static bool reserve(CAbsDetect& answer, std::size_t offset, std::size_t size, const char* typeName);
    // Slot, board type, a zero byte, port type and port index on the card.
    static void putPortIdentity(CAbsDetect& answer, std::size_t offset, const CInputBoardSimulator& card,
                                const CInputPortSimulator& port);
    // The first `size` bytes of `text`, zero-padded.
    static void putFixedText(CAbsDetect& answer, std::size_t offset, const std::string& text, std::size_t size);
    // A frame rate in hundredths of a hertz as its integer part, within 0 to 65535.
    static uint16_t rateOf(float hundredths);
};
