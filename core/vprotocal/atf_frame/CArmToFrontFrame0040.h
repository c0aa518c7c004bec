#pragma once

#include <cstdint>
#include <memory>

class CDataManager;
struct SFrameWrapper;

// Command 0x0040 to the front panel over its serial line: locks the panel's
// keys while the panel or a card's flash is being upgraded, and unlocks them
// afterwards. Nothing waits for an answer.
class CArmToFrontFrame0040 {
public:
    static constexpr uint16_t kCommand = 0x0040;
    static constexpr std::size_t kFrameLength = 9;

    // Sends through the centre manager's data manager.
    static void lockFrontPanel(bool lock);
    // Sends through `dataManager` (the program passes the centre manager's).
    static void lockFrontPanel(bool lock, CDataManager& dataManager);

    // The 9-byte frame on the front panel's serial line.
    static std::shared_ptr<SFrameWrapper> makeLockFrame(bool lock);
};
