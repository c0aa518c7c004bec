#include "runtime/thread/CThreadManager.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "module/base/paramStore/CSaveProcessorParamThread.h"
#include "module/deviceMonitor/CCaptureDMessageThread.h"
#include "module/deviceMonitor/CPowerOnCapturePacketThread.h"

CThreadManager::CThreadManager() = default;

CThreadManager::~CThreadManager()
{
    stop();
}

void CThreadManager::stop()
{
    delete m_activeUploadDataThread.exchange(nullptr);
    delete m_saveProcessorParamThread.exchange(nullptr);
    delete m_powerOnCapturePacketThread.exchange(nullptr);
    delete m_captureDMessageThread.exchange(nullptr);
}

void CThreadManager::init()
{
    if (m_activeUploadDataThread.load() == nullptr) {
        auto* thread = new CActiveUploadDataThread;
        m_activeUploadDataThread = thread;
        thread->startThread(true, ThreadOpt_NoWait);
    }
    if (m_saveProcessorParamThread.load() == nullptr) {
        auto* thread = new CSaveProcessorParamThread;
        m_saveProcessorParamThread = thread;
        thread->startThread(true, ThreadOpt_NoWait);
    }
    if (m_powerOnCapturePacketThread.load() == nullptr) {
        m_powerOnCapturePacketThread = new CPowerOnCapturePacketThread;
    }
    if (m_captureDMessageThread.load() == nullptr) {
        m_captureDMessageThread = new CCaptureDMessageThread;
    }
}

void CThreadManager::startThreadAfterLoadParam() {}
