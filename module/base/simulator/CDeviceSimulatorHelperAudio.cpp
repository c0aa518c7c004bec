/*
 * Builds a fresh level answer on each call and hands it to the host queue as an active push; a
 * missing audio manager counts the same as a switched-off one.
 */
#include "module/base/simulator/CDeviceSimulatorHelperAudio.h"

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioAnswers.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"

#include <memory>

void pushAudioSignalLevels(CDeviceSimulatorHelper* hub)
{
    CAudioFunctionManger* manager = hub != nullptr ? hub->getAudioManger() : nullptr;
    if (manager != nullptr && manager->getAudioSignalSwitch()) {
        IDataToHost::pushSharedPtrToHost({std::make_shared<CUpload08d8>("CUpload08d8")}, UploadMethod_Active);
    }
}
