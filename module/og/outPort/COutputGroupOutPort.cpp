#include "module/og/outPort/COutputGroupOutPort.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"

std::set<COutputBoardSimulator*> COutputGroupOutPort::getOutputBoards()
{
    const std::list<COutputBoardSimulator*> boards =
        CDeviceSimulator::getInstance()->getSubBoardSimulators<COutputBoardSimulator*>(getOutputBoardKeys(), 1);
    return std::set<COutputBoardSimulator*>(boards.begin(), boards.end());
}
