/*
 * Connects the event loop's start and end to the HTTP server, the device start-up and the USB-disk
 * watch. startDevice loads the parameters on the calling thread and leaves the long progress work
 * to the pool; loopEnded releases that work through the boot manager's stop flag.
 */
#include "module/boot/CEventLoopServices.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/boot/CDeviceStarting.h"
#include "module/comm/CommManager.h"
#include "module/uDisk/CUDiskMng.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/config/CConfigParamManagerHttpserver.h"
#include "runtime/worker/CWorkerManager.h"

#include <memory>

void CEventLoopServices::startHttpServer()
{
    auto* center = CCenterManager::getInstance();
    auto* http = center->getConfigParamHttpServer();
    auto* comm = center->getCommManager();
    // Handlers are registered before the server starts, so that the first request already finds
    // its path.
    for (auto& [path, handler] : http->getHandler()) {
        comm->addHttpApiInterface(HttpReqType_Get, path, handler);
    }
    for (auto& [path, handler] : http->postHandler()) {
        comm->addHttpApiInterface(HttpReqType_Post, path, handler);
    }
    comm->startHttpServer(CommManager::httpPortFromEnvironment(8080));
}

void CEventLoopServices::startDevice()
{
    // Resuming has to come before the operation is queued: it reads the start count when it
    // begins, and a wait still marked stopped would end it on its first pass.
    auto* helper = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // A loop started again after an earlier one ended starts the start-up anew.
    helper->getDeviceBootManger()->resumeStartupWait();
    helper->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_LoadParam, ReturnStatus_Running);
    helper->loadParam();
    helper->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_LoadParam, ReturnStatus_Success);

    // Queued only after loadParam has returned, since the operation reads the screens and cards;
    // on the pool, its waits do not hold up the caller.
    CCenterManager::getInstance()->getWorkerManager()->run(
        std::make_shared<CDeviceStarting>(0, tagSInterface{}, nullptr), EventRunMode_Pool);
}

void CEventLoopServices::startUDiskDetect()
{
    if (CUDiskMng* disks = CDeviceSimulator::getInstance()->getUDiskMng()) {
        disks->startUDiskDetectThread();
    }
}

void CEventLoopServices::loopEnded()
{
    CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getDeviceBootManger()->stopStartupWait();
    // The watch pushes to hosts the loop no longer serves; a loop started again starts it again.
    if (CUDiskMng* disks = CDeviceSimulator::getInstance()->getUDiskMng()) {
        disks->deleteThread();
    }
}
