// Fan-control frames.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

std::atomic<bool> CArmToFpgaFrame::m_PauseDetectBoards{false};

// STAND-IN bodies until the builders land; the signatures are final.
void CArmToFpgaFrame::detectFanCtrlBoardInfo() {}

void CArmToFpgaFrame::SendFanCtrlInfo(tagESubBoardSlot /*slot*/) {}

void CArmToFpgaFrame::SendFanHeartBeatInfo(tagESubBoardSlot /*slot*/) {}

void CArmToFpgaFrame::SendBP_EXTFanCtrlInfo(std::vector<uint8_t> /*bytes*/) {}
