#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDataManager;

// Answers of a quick file read: the data is cut into chunks of 1400 bytes and
// each chunk goes to the requesting host as one numbered packet of command
// 0x00FB with a 26-byte header.
class CAtfileFrame {
public:
    static constexpr uint16_t kCommand = 0x00FB;
    static constexpr uint8_t kSubCommandQuickFileRead = 1;
    static constexpr std::size_t kHeaderLength = 26;
    static constexpr std::size_t kChunkSize = 1400;
    // The packet count and index are 16-bit fields.
    static constexpr std::size_t kMaxPacketCount = 0xFFFF;

    // One chunk; it owns its bytes.
    struct SPack {
        uint16_t length = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    // The data cut into chunks, with the total data length.
    struct SDataPacks {
        uint32_t totalLength = 0;
        std::vector<SPack> packs;
    };
    using FrameList = std::vector<std::shared_ptr<SFrameWrapper>>;

    // Sends the packets of `data` in index order through the centre manager's
    // data manager; nothing when `length` is 0.
    static void answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester);
    // As above through `dataManager` (the program passes the centre manager's).
    static void answerQuickFileRead(const uint8_t* data, uint32_t length, uint16_t value, tagSInterface requester,
                                    CDataManager& dataManager);

    // Full chunks of kChunkSize, then the rest when it is not empty.
    static SDataPacks unpacking(const uint8_t* data, uint32_t length);
    // One packet per chunk, in order, for the requester on the host LAN channel.
    static FrameList framingHeader(uint8_t subCommand, const SDataPacks& packs, uint16_t value,
                                   tagSInterface requester);
};
