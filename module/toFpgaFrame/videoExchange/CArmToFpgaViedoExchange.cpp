#include "module/toFpgaFrame/videoExchange/CArmToFpgaViedoExchange.h"

#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/og/outputGroup/COutputGroupManger.h"

#include <utility>

CArmToFpgaViedoExchange::CArmToFpgaViedoExchange(const EDeviceID& deviceId, std::string className)
    : IDifferenceTypeItem(deviceId, std::move(className))
{
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setInputOutputExchange_ex(
    std::vector<std::shared_ptr<COutputGroup>> screens)
{
    FrameList frames;
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            frames.splice(frames.end(), setInputOutputExchange_ex(screen->getOutputPort()->getOutputBoardKeys()));
        }
    }
    return frames;
}

CArmToFpgaViedoExchange::FrameList CArmToFpgaViedoExchange::setGroupVideosrcComposition_ex()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr || hub->getOgManger() == nullptr) {
        return {};
    }
    return setGroupVideosrcComposition_ex(hub->getOgManger()->getVectorOutputGroup());
}
