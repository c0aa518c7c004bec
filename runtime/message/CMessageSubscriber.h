#pragma once

// Registers the system's topic-message handlers once at start-up.
class CMessageSubscriber {
public:
    bool init();
};
