#pragma once

// STAND-IN until the fan-control board lands: the fan operations the device
// model calls once a second, which only count the requests (the fan frames
// and their sending belong to the fan model). Replaced in place by the class
// of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"

#include <atomic>

class CFanCtrlBoardSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    // 1: the fans are driven by heartbeat; otherwise by control information.
    uint8_t GetSettingMode() const { return m_settingMode; }
    void SetSettingMode(uint8_t mode) { m_settingMode = mode; }
    void sendFanHeartBeat() { ++m_heartBeats; }
    void sendFanCtrlInfo2Fpga() { ++m_ctrlInfos; }
    int heartBeatRequests() const { return m_heartBeats; }
    int ctrlInfoRequests() const { return m_ctrlInfos; }

private:
    std::atomic<uint8_t> m_settingMode{0};
    std::atomic<int> m_heartBeats{0};
    std::atomic<int> m_ctrlInfos{0};
};

static CSubBoardFactory::Register<CFanCtrlBoardSimulator> registerCFanCtrlBoardSimulator0(Board_FanControl,
                                                                                          BoardSet_FanControl);
