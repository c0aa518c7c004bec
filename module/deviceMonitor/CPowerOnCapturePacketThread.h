#pragma once

#include "runtime/thread/ICaptureThread.h"

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>

// Records the traffic of the FPGA link "eth2" and of "lo" with "tcpdump" into capture files while
// the debug setting "tcpdump_enable" is on, watches the link state of "eth2" through a routing
// netlink socket, notes every loss of the link in "/data/local/network.txt" and restarts the
// recordings after it.
class CPowerOnCapturePacketThread : public ICaptureThread {
public:
    static constexpr const char* kLinkInterface = "eth2";
    static constexpr const char* kNetworkLog = "/data/local/network.txt";
    static constexpr int kRecorderChecks = 10;
    static constexpr int kRecorderCheckMs = 100;

    CPowerOnCapturePacketThread();
    ~CPowerOnCapturePacketThread() override;

    using ICaptureThread::startThread;
    // Makes the thread (whose first step starts the recordings), or restarts the recordings and
    // resumes it.
    void startThread() override;
    // Waits for a pass in progress, then stops the recordings; the thread stays paused.
    void stopThread() override;

    bool initSocket();
    void startTcpdump();
    void stopTcpdump();

    // The recorders' process ids; 0 or -1 while there is none.
    pid_t recorderPid(bool link) const;

    // Walks one batch of netlink messages: each loss of the link is noted and restarts the
    // recordings. Returns the number of link losses in the batch.
    int handleLinkMessages(const unsigned char* batch, std::size_t length);

protected:
    void preRun() override;
    void ThreadRun() override;

private:
    // Stops one recorder: SIGTERM, about 0.9 s to end, then SIGKILL.
    static void stopRecorder(const char* name, pid_t& pid);
    void wakePass();

    int m_socket = 0;
    // Wakes a pass that waits for netlink messages, so that a stop need not wait for the link.
    int m_wakeFd = -1;
    mutable std::mutex m_recorderMutex;
    pid_t m_pidEth2 = 0;
    pid_t m_pidLo = 0;
};
