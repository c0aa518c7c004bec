#pragma once

#include <atomic>

class CActiveUploadDataThread;
class CSaveProcessorParamThread;
class CPowerOnCapturePacketThread;
class CCaptureDMessageThread;

// Owns four long-lived threads of the communication and diagnostic side. init() (called by the event
// loop) makes them and starts the upload and parameter-save threads; the two capture threads are
// started and stopped later by the runtime debug settings.
class CThreadManager {
public:
    CThreadManager();
    virtual ~CThreadManager();
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    // Makes whichever of the four threads is missing; starts the upload and parameter-save threads.
    void init();
    void startThreadAfterLoadParam();
    // Ends and destroys the four threads (the upload thread, the parameter-save thread, then the
    // capture threads); the getters answer null afterwards. At process stop, once nothing queues
    // work for them any more.
    void stop();

    // Null until init(). Owned by the manager.
    CSaveProcessorParamThread* getSaveProcessorParamThread() const { return m_saveProcessorParamThread.load(); }
    CActiveUploadDataThread* getActiveUploadDataThread() const { return m_activeUploadDataThread.load(); }
    CPowerOnCapturePacketThread* getPowerOnCapturePacketThread() const { return m_powerOnCapturePacketThread.load(); }
    CCaptureDMessageThread* getCaptureDMessageThread() const { return m_captureDMessageThread.load(); }

private:
    // Owned; atomic because other threads (pushes, savers) ask for them while the loop starts up.
    std::atomic<CSaveProcessorParamThread*> m_saveProcessorParamThread{nullptr};
    std::atomic<CActiveUploadDataThread*> m_activeUploadDataThread{nullptr};
    std::atomic<CPowerOnCapturePacketThread*> m_powerOnCapturePacketThread{nullptr};
    std::atomic<CCaptureDMessageThread*> m_captureDMessageThread{nullptr};
};
