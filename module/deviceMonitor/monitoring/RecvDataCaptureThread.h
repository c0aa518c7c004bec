#pragma once

#include "module/deviceMonitor/monitoring/IDataCaptureBase.h"
#include "module/deviceMonitor/monitoring/MonitorModel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class IKVODevice;
class MonitorDataCaptureManager;

// Reads the receiving cards behind every output port through the device library, every
// 10 s, and hands each complete list to the handling manager: cards that stopped answering
// leave the stored snapshot with it. A cycle cut short by a stop hands nothing over.
class RecvDataCaptureThread : public IDataCaptureBase {
public:
    static constexpr std::chrono::milliseconds kCyclePeriod{10000};
    static constexpr int32_t kReceiversPerPort = 128;

    // The library is the platform's (CKVODevicePlatform) at construction; `period` is the wait
    // after each cycle.
    explicit RecvDataCaptureThread(MonitorDataCaptureManager* manager, std::chrono::milliseconds period = kCyclePeriod);
    ~RecvDataCaptureThread() override;

    // Class-wide: a thread created later still sees a request made earlier.
    static void setDetectBoardAgainFlag(bool again) { s_detectBoardAgain = again; }
    static bool detectBoardAgainFlag() { return s_detectBoardAgain.load(); }

    // The number of output ports to scan, after the library's detection when it was asked for;
    // -1 when no device was found (the detection is tried again next time).
    int getDeviceAllOutPort();

protected:
    void ThreadRun() override;

private:
    // Appends the answering cards of ports 0 to count - 1; false when a stop cut the scan short.
    bool scanPorts(int count, std::vector<MonitorModel::__RecvMonitorData>& records);
    void handOver(std::vector<MonitorModel::__RecvMonitorData> records);

    MonitorDataCaptureManager* m_manager;
    std::shared_ptr<IKVODevice> m_library;
    std::chrono::milliseconds m_period;
    // Searches have found no device since the last one that did (or since the start).
    bool m_noDeviceSaid = false;
    // Set at program start: the first cycle detects the boards.
    static inline std::atomic<bool> s_detectBoardAgain{true};
};
