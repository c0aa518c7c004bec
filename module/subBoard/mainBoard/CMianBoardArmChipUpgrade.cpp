/*
 * Wraps the inherited flash upgrade for frames on I2C bus 7. The constructor only adds the channel
 * choice to the base set-up; upgrade() brackets the base run with a pause and a resume of board
 * detection and turns a standard exception into a failed result. updateUpgradeTime() refreshes the
 * shared m_time under m_mutex, then passes the new total on as the remaining time.
 */
#include "module/subBoard/mainBoard/CMianBoardArmChipUpgrade.h"

#include "module/base/upgrade/CFwFileUnpack.h"
#include "module/base/upgrade/IFlashUpgradeLink.h"
#include "module/base/upgrade/tagSFirmwarePack.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

#include <spdlog/spdlog.h>

namespace {
constexpr uint32_t kEraseBlockBytes = 65536;

// The link is looked up at each call; with none installed, the static flag of CArmToFpgaFrame
// carries the pause instead.
void pauseBoardDetection(bool pause)
{
    if (IFlashUpgradeLink* link = IFlashUpgradeLink::get()) {
        link->setPauseDetectBoards(pause);
    } else {
        CArmToFpgaFrame::m_PauseDetectBoards = pause;
    }
}
}  // namespace

CMianBoardArmChipUpgrade::CMianBoardArmChipUpgrade(const std::vector<SRkUpgradeProcessor>& chips,
                                                   tagSFirmwarePack* pack, uint16_t cmdId, tagSInterface& iface,
                                                   CEventCreator* creator)
    : CFlashBoardFwUpgrade(chips, pack, cmdId, iface, creator)
{
    m_channel = FrameChannelType_IIC7;
}

CMianBoardArmChipUpgrade::~CMianBoardArmChipUpgrade() = default;

// The pack's dataLen wins over `length`, which counts only without a pack. For a non-FPGA pack of
// 100000 bytes and 256-byte packets: 2 erase blocks, 391 writes, 68000 + 8000 + 18768 + 1000 =
// 95768.
void CMianBoardArmChipUpgrade::updateUpgradeTime(uint32_t length)
{
    SUpgradeTime estimate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const uint32_t data = m_pack != nullptr ? m_pack->header.dataLen : length;
        const uint32_t packet = m_writePacketSize;
        estimate = m_time;
        // Rounds up so a partial last packet counts; a packet size of 0 must not reach the
        // division.
        estimate.writeCount = packet == 0 ? 0 : (data + packet - 1) / packet;
        estimate.oneChipUsedTime = 0;
        if (m_pack != nullptr && CFwFileUnpack::chipTypeParse(m_pack->header.chipType) == BoardChipType_FPGA) {
            estimate.eraseCount = data / kEraseBlockBytes;
            estimate.writeIntervalms = 4;
            estimate.totalTime = m_verifyWait + 33000 + 4000 * estimate.eraseCount + 4 * estimate.writeCount + 1000;
        } else if (m_pack != nullptr) {
            estimate.eraseCount = (data + kEraseBlockBytes - 1) / kEraseBlockBytes;
            estimate.writeIntervalms = 48;
            estimate.totalTime = 68000 + 4000 * estimate.eraseCount + 48 * estimate.writeCount + 1000;
        } else {
            estimate.eraseCount = (data + kEraseBlockBytes - 1) / kEraseBlockBytes;
            estimate.writeIntervalms = 4;
            estimate.totalTime = 4000 * estimate.eraseCount + 4 * estimate.writeCount + 1000;
        }
        const int32_t remain = estimate.remainTime;
        m_time = estimate;
        m_time.remainTime = remain;
    }
    // Works from the local copy, after m_mutex is released.
    setRemainTime(static_cast<int32_t>(estimate.totalTime));
    spdlog::info("SUpgradeTime oneChipUsedTime{} totalTime{} eraseCount{} writeCount{} writeIntervalms{}",
                 estimate.oneChipUsedTime, estimate.totalTime, estimate.eraseCount, estimate.writeCount,
                 estimate.writeIntervalms);
}

void CMianBoardArmChipUpgrade::upgrade()
{
    // The 1-s read of the ARM chip's information block would cross the upgrade frames on the bus.
    pauseBoardDetection(true);
    try {
        CFlashBoardFwUpgrade::upgrade();
    } catch (const std::exception& e) {
        // Swallowing the exception lets control reach the resume below; full percent marks the run
        // as ended.
        spdlog::error("CMianBoardArmChipUpgrade: {}", e.what());
        setUpgradeResult(2);
        setUpgradePercent(kFullPercent);
    }
    pauseBoardDetection(false);
}
