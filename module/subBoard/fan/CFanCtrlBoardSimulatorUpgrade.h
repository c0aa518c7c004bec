#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/base/upgrade/CFwUpgradeBase.h"
#include "module/subBoard/fan/IFlashBoardFwOps.h"

#include <memory>

// The firmware upgrade of a fan-control board's ARM chip. While it writes, no fan control frame
// reaches any fan-control board and the per-second board detection pauses; both resume when it
// ends, whether it succeeded or not.
class CFanCtrlBoardSimulatorUpgrade : public CFwUpgradeBase {
public:
    CFanCtrlBoardSimulatorUpgrade(const std::vector<SRkUpgradeProcessor>& chips, tagSFirmwarePack* pack, uint16_t cmdId,
                                  tagSInterface& iface, CEventCreator* creator);
    ~CFanCtrlBoardSimulatorUpgrade() override;

    void upgrade() override;
    void updateUpgradeTime(uint32_t length) override { CFwUpgradeBase::updateUpgradeTime(length); }

    EFrameChannelType getFrameChannel() const { return m_channel; }
    // The flash steps every upgrade of this kind uses; null restores the stand-in.
    static void setFlashForTesting(std::shared_ptr<IFlashBoardFwOps> flash);

private:
    // Lets control frames and board detection go again.
    static void resumeFanControl();

    EFrameChannelType m_channel = FrameChannelType_ATF_SPI;
};
