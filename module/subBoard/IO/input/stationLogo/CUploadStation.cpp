#include "module/subBoard/IO/input/stationLogo/CUploadStation.h"

#include "module/base/detectAnswer/CHotPlugAnswerStandIns.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardSimulator.h"

#include <cstddef>
#include <iterator>
#include <utility>

CUploadStation::CUploadStation(std::string className) : IDataToHost(std::move(className)) {}

CBaseFrame::FrameList CUploadStation::fillFrame(bool last)
{
    FrameList frames;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    if (device == nullptr) {
        return frames;
    }
    const std::size_t boards = device->getSubBoardSimulators<CSubBoardSimulator*>(1).size();
    for (std::size_t i = 0; i < boards; ++i) {
        for (uint16_t id : {0x0005, 0x0006, 0x002a}) {
            CDetectStandIn answer(getClassName(), id);
            answer.setCmdIDAndInterface(m_cmdId, m_interface);
            answer.setUpdateIdx(m_updateIdx);
            FrameList part = answer.fillFrame(last);
            frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        }
    }
    return frames;
}
