#include "module/subBoard/fan/CFanCtrlBoardSimulator.h"

#include "module/toFpgaFrame/CArmToFpgaFrame.h"

void CFanCtrlBoardSimulator::sendFanHeartBeat()
{
    CArmToFpgaFrame::SendFanHeartBeatInfo(static_cast<tagESubBoardSlot>(GetSlot()));
}

void CFanCtrlBoardSimulator::sendFanCtrlInfo2Fpga()
{
    if (!m_fans.isCtrlPending()) {
        return;
    }
    CArmToFpgaFrame::SendFanCtrlInfo(static_cast<tagESubBoardSlot>(GetSlot()));
    m_fans.clearCtrlPending();
}
