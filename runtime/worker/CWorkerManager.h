#pragma once

// Runs named events inline or on the worker pool.
class CWorkerManager {
public:
    CWorkerManager();
    virtual ~CWorkerManager();
};
