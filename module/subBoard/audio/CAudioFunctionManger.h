#pragma once

#include <atomic>
#include <string>

class CDeviceSimulatorHelper;

// The audio manager owned by the hub: audio routing, presets and the audio switch.
//
// STAND-IN until the audio subsystem lands: there are no audio settings to save or load yet, and
// the audio switch stays off (no host command sets it yet). Replaced in place by the class of this
// name.
class CAudioFunctionManger {
public:
    explicit CAudioFunctionManger(CDeviceSimulatorHelper* hub) : m_hub(hub) {}

    // No settings file yet: empty text, as a store without a file returns.
    std::string saveParam() { return {}; }
    // Nothing to read yet.
    bool loadParam() { return false; }
    bool getAudioSwitch() const { return m_audioSwitch.load(); }

private:
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
    std::atomic<bool> m_audioSwitch{false};
};
