#pragma once

#include "module/deviceMonitor/monitoring/MonitorSubModelManagerBase.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class IDataCaptureBase;

// Owns the capture threads by name; creates and deletes them on request and
// starts and stops them all at once.
class MonitorDataCaptureManager : public MonitorSubModelManagerBase {
public:
    static constexpr const char* kDeviceThread = "deviceCaptureThread";
    static constexpr const char* kRecvThread = "recvCaptureThread";

    explicit MonitorDataCaptureManager(MonitorManager* owner);
    ~MonitorDataCaptureManager() override;

    // Create or delete one thread object; deleting stops it first. Neither starts a thread.
    void enableCaptureDevice(bool enable);
    void enableCaptureRecv(bool enable);
    // There is no board capture thread.
    void enableCaputreBoard(bool enable);
    // Starts or stops every thread object, in name order.
    void monitorSwitch(bool on) override;
    // The receiver capture detects the boards again in its next cycle.
    void resetDetectBoardAgainFlag();
    void boardChangeMsg(MonitorMessage::tagMonitorBoardChange message);

    // The thread object under `name`, null when absent (for the readers of its state).
    IDataCaptureBase* captureThread(const std::string& name);

private:
    void subcribeMsg();
    void unSubcribeMsg();
    template <class Thread>
    void enableThread(const char* name, bool enable);

    std::map<std::string, std::unique_ptr<IDataCaptureBase>> m_threads;
    std::mutex m_mutex;
};
