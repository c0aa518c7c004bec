#pragma once

// Topic messages delivered on the main loop.
class CMessageCenter {
public:
    static CMessageCenter* instance();
    // Delivers at most one queued message; main thread only.
    void processMessage();
};
