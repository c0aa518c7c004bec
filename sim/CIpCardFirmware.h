#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The firmware of a simulated IP input card (board type 0x24): it takes the card messages of
// FPGA command 0x07/0x01 addressed to its slot (or to every card), records each message, keeps the
// cameras it was given, their windows and its port settings, and answers the requests for its
// search results (7), verify results (5) and decode status (9) with reports in FPGA answer frames
// 0x0801. A verify list (2) and a search start (6) leave results ready at once. It decodes nothing: every camera it
// holds reports as decoded at 1920 x 1080, and every camera of a verify list passes. URLs and port addresses are data
// it only stores.
class CIpCardFirmware {
public:
    using Bytes = std::vector<uint8_t>;

    static constexpr uint8_t kBoardType = 0x24;
    static constexpr uint8_t kCommand = 0x07;
    static constexpr uint8_t kSubCommand = 0x01;
    static constexpr uint16_t kAllSlots = 0xFFFF;
    // Bounds on what outside frames can make it keep.
    static constexpr std::size_t kMaxCameras = 4096;
    static constexpr std::size_t kMaxMessages = 4096;
    static constexpr std::size_t kMaxWindows = 4096;
    // Payload bytes of one report frame.
    static constexpr std::size_t kReportChunk = 3000;
    static constexpr uint16_t kDecodedWidth = 1920;
    static constexpr uint16_t kDecodedHeight = 1080;

    struct SCamera {
        uint8_t type = 0;
        std::string url;
    };
    struct SWindow {
        uint16_t ipcId = 0;
        uint16_t x = 0;
        uint16_t width = 0;
        uint16_t y = 0;
        uint16_t height = 0;
    };
    // One packet of a message as received.
    struct SMessage {
        uint8_t type = 0;
        uint16_t slot = 0;
        uint16_t packets = 0;
        uint16_t index = 0;
        Bytes data;
    };

    explicit CIpCardFirmware(uint16_t slot) : m_slot(slot) {}

    // Whether `frame` (an FPGA frame, from its byte 0) is a card message for this card.
    bool addressedToMe(const Bytes& frame) const;
    // Takes one card message; the report frames to send back (for the requests).
    std::vector<Bytes> receive(const Bytes& frame);

    std::vector<SMessage> messages() const;
    std::map<uint16_t, SCamera> cameras() const;
    std::vector<SWindow> windows() const;
    // The last network data (message type 1).
    Bytes network() const;
    void setSearchResults(std::vector<uint32_t> values);
    // The status flags the card shows in its board information: bit 0 while it holds the results
    // of a verify list it has not been asked for, bit 1 the same for a search, bit 2 while the
    // decode status of its cameras changed since it last reported it.
    uint8_t statusFlags() const;

    // A copy of `frame` for a frame dump: the FPGA frame starts at `offset`; in the cameras of a
    // card message the password of each URL reads "***". Other frames come back unchanged.
    static Bytes maskedForRecord(const Bytes& frame, std::size_t offset);
    // "scheme://user:***@host/..." for "scheme://user:password@host/...".
    static std::string maskUrl(const std::string& url);

    // The report frames of `kind` (1 verify, 2 search, 3 status) carrying `items` of `itemSize`.
    std::vector<Bytes> report(uint8_t kind, uint16_t count, const Bytes& items) const;

private:
    // A list message may span packets: the first carries the head, the rest carry entries only.
    struct SList {
        uint8_t type = 0;
        uint16_t total = 0;
        std::size_t received = 0;
        Bytes carried;
    };
    void takeEntries(uint8_t type, const uint8_t* data, std::size_t size);

    const uint16_t m_slot;
    mutable std::mutex m_mutex;
    std::vector<SMessage> m_messages;
    std::map<uint16_t, SCamera> m_cameras;
    std::vector<SWindow> m_windows;
    std::vector<SWindow> m_windowsInProgress;
    std::vector<uint16_t> m_verifyList;
    std::vector<uint32_t> m_searchResults;
    Bytes m_network;
    bool m_statusChanged = false;
    // Results waiting for their request: of a verify list (status bit 0), of a search (bit 1).
    bool m_verifyReady = false;
    bool m_searchReady = false;
    std::map<uint8_t, SList> m_lists;
};
