#include "module/toFpgaFrame/CArmToFpgaFrame.h"

CArmToFpgaFrame::CArmToFpgaFrame(CDeviceSimulatorHelper* hub, std::string /*name*/) : m_hub(hub) {}

CArmToFpgaFrame::~CArmToFpgaFrame() = default;

void CArmToFpgaFrame::detectAllBoardInfo(int /*reserved*/) {}
