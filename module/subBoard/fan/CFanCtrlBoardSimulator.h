#pragma once

// STAND-IN until the fan-control board lands: the fan operations the device
// model calls once a second, which send the board's fan frames through the
// FPGA frame engine (the fan data itself stands in, see CFanDataStandIn).
// Replaced in place by the class of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/fan/CFanDataStandIn.h"

#include <cstdint>
#include <vector>

class CFanCtrlBoardSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    // 1: the fans are driven by heartbeat; otherwise by control information.
    uint8_t GetSettingMode() const { return m_fans.GetSettingMode(); }
    void SetSettingMode(uint8_t mode) { m_fans.SetSettingMode(mode); }
    // The work mode of one fan, or of all of them with fan 255.
    void SetFanWorkMode(uint8_t fan, EFanClientWorkMode mode) { m_fans.SetFanWorkMode(fan, mode); }
    EFanClientWorkMode GetFanWorkMode(uint8_t fan) const { return m_fans.GetFanWorkMode(fan); }
    void sendFanHeartBeat();
    // Sends the control frame only while a change is pending.
    void sendFanCtrlInfo2Fpga();
    std::vector<uint8_t> GetFanCtrl2FpgaData() const { return m_fans.GetFanCtrl2FpgaData(); }
    std::vector<uint8_t> GetFanHeartBeatData() const
    {
        return CFanDataStandIn::heartBeatFrame(GetSlotToFPGA(), GetBoardType());
    }
    void setFanCtrlFrameForTesting(std::vector<uint8_t> frame) { m_fans.setFanCtrlFrame(std::move(frame)); }

private:
    CFanDataStandIn m_fans;
};

static CSubBoardFactory::Register<CFanCtrlBoardSimulator> registerCFanCtrlBoardSimulator0(Board_FanControl,
                                                                                          BoardSet_FanControl);
