#pragma once

// Owns the long-lived threads of the communication and diagnostic side.
class CThreadManager {
public:
    CThreadManager();
    virtual ~CThreadManager();

    // Starts the upload and parameter-save threads; called by the event loop.
    void init();
};
