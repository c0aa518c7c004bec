#pragma once

#include <memory>

class CMesssgBase;

// Registers the system's message handlers once at start-up.
class CMessageSubscriber {
public:
    bool init();

    // "MSG_SetInputEDID_Notify": no effect.
    static void msgTest(std::shared_ptr<CMesssgBase> message);
};
