#pragma once

#include "runtime/thread/ICaptureThread.h"

#include <sys/types.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Copies the kernel log, as "dmesg -w" prints it, into "/data/local/videoProcessor/dmessage.txt"
// (appended, never truncated) while the debug setting "dmessage_enable" is on.
class CCaptureDMessageThread : public ICaptureThread {
public:
    static constexpr const char* kOutputPath = "/data/local/videoProcessor/dmessage.txt";
    static constexpr std::size_t kChunk = 255;

    CCaptureDMessageThread();
    ~CCaptureDMessageThread() override;

    using ICaptureThread::startThread;
    // Opens the file and starts "dmesg", then runs the thread.
    void startThread() override;
    // Waits for a pass in progress, then ends "dmesg" and closes the pipe and the file.
    void stopThread() override;

    void openPipe();
    void closePipe();

protected:
    void ThreadRun() override;

private:
    // Guards the stream, the pipe and the child between the passes and start/stop.
    std::mutex m_ioMutex;
    std::unique_ptr<std::ofstream> m_outFile;
    std::optional<int> m_fd;
    std::optional<pid_t> m_pid;
};
