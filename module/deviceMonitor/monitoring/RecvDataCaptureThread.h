#pragma once

#include "module/deviceMonitor/monitoring/IDataCaptureBase.h"

#include <atomic>

class MonitorDataCaptureManager;

// Stand-in for the receiving-card capture: it keeps the class-wide re-detection
// flag and waits out its cycles without scanning, so it hands nothing over.
class RecvDataCaptureThread : public IDataCaptureBase {
public:
    explicit RecvDataCaptureThread(MonitorDataCaptureManager* manager);
    ~RecvDataCaptureThread() override;

    static void setDetectBoardAgainFlag(bool again) { s_detectBoardAgain = again; }
    static bool detectBoardAgainFlag() { return s_detectBoardAgain.load(); }

protected:
    void ThreadRun() override;

private:
    [[maybe_unused]] MonitorDataCaptureManager* m_manager;
    static inline std::atomic<bool> s_detectBoardAgain{false};
};
