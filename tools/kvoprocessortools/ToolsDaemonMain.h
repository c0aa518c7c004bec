#pragma once

#include <memory>

class CThread;

// The daemon's start-up: the logger, the version line, the four workers in
// their order, then the wait on the USB-disk thread. 0 when that thread
// ended; 1 when it could not be started (the daemon would otherwise run
// without it, unnoticed) or a worker thread could not be made.
int runToolsDaemon(std::unique_ptr<CThread> usbThread);

// Where the daemon writes its log.
constexpr const char* kToolsLogFile = "/data/local/videoProcessor/logs/kvoprocessor.log";
