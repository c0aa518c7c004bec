#pragma once

#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/base/upgrade/ECheckUpgradeState.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct bufferevent;

// The upgrade of the program on the preview card's RK3588 module: the block's data goes to the
// card over its TCP connection in frames of at most 1024 bytes, one every 7 ms, the CRC-32 of the
// data last; then the card is polled once a second, up to 240 times, until it reports that it has
// verified what it received. The host sees the progress and the result through the upgrade
// status table.
class CRKPreviewBoardUpgrade : public CFwUpgradeBase {
public:
    static constexpr uint8_t kFrameStart = 0xF2;
    static constexpr std::size_t kStartFrameSize = 34;
    static constexpr std::size_t kDataFrameHead = 29;
    static constexpr uint32_t kMaxFrameData = 1024;
    static constexpr uint32_t kUnitsPerFrame = 7;
    static constexpr uint32_t kUnitsPerPoll = 50;
    static constexpr uint32_t kVerifyUnits = 12000;
    static constexpr int kMaxPolls = 240;
    static constexpr int kFrameIntervalMs = 7;
    // The connections the card's program may use, in the order they are tried.
    static constexpr uint8_t kUpgradeSource = 7;
    static constexpr uint8_t kCardSource = 14;

    CRKPreviewBoardUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                           tagSInterface& iface, CEventCreator* creator);
    ~CRKPreviewBoardUpgrade() override;

    void upgrade() override;
    // The progress budget from the block's data length; the argument is not used.
    void updateUpgradeTime(uint32_t length) override;
    void lockIO(bool lock);

    bool sendUpgradeFileLength(int length, bufferevent* connection);
    bool sendUpgradeFile(const std::string& path, uint32_t length, uint32_t crc, bufferevent* connection);
    bool sendUpgradeBuffer(const uint8_t* bytes, uint32_t offset, uint32_t n, uint8_t lastFlag,
                           bufferevent* connection);

    // Seams of the tests: the waits, and the card's verification flags of the first chip.
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    using StatusReader = std::function<bool(ECheckUpgradeState)>;
    void setSleeperForTesting(Sleeper sleeper) { m_sleep = std::move(sleeper); }
    void setStatusReaderForTesting(StatusReader reader) { m_status = std::move(reader); }

private:
    void sleep(std::chrono::milliseconds wait);
    bool readStatus(ECheckUpgradeState state);

    Sleeper m_sleep;
    StatusReader m_status;
    // The connection's generation, fixed when the upgrade chose it.
    uint64_t m_generation = 0;
};
