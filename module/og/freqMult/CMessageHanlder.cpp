/*
 * Pushes answer 0x0056 for the screen a message names, without changing a setting. The message
 * must be a CMesssgGroup and its groupId must match a screen in the manager's list; otherwise the
 * handler returns and nothing is pushed.
 */
#include "module/og/freqMult/CMessageHanlder.h"

#include "core/interface/EUploadMethod.h"
#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUpload0056.h"
#include "runtime/message/CMesssgBase.h"

#include <optional>

void CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(std::shared_ptr<CMesssgBase> message)
{
    auto group = std::dynamic_pointer_cast<CMesssgGroup>(message);
    if (!group) {
        return;
    }
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    COutputGroupManger* screens = hub == nullptr ? nullptr : hub->getOgManger();
    if (screens == nullptr) {
        return;
    }
    std::optional<SScreenGroupId> index;
    // Taking the id from a listed screen, not straight from the message, keeps a push from naming
    // a screen the manager does not hold; null entries are passed over.
    for (const std::shared_ptr<COutputGroup>& screen : screens->getVectorOutputGroup()) {
        if (screen != nullptr && screen->getOutputGroupIdx() == group->groupId) {
            index = screen->getOutputGroupIdx();
            break;
        }
    }
    if (!index) {
        return;
    }
    auto push = std::make_shared<CUpload0056>("CUpload0056");
    push->setOutputGroups({*index});
    IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
}
