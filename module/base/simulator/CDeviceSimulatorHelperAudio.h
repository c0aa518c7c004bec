#pragma once

class CDeviceSimulatorHelper;

// Pushes the audio signal levels (answer 0x08d8) while the hub's audio manager has its signal
// switch on; nothing without a hub. Run after each batch of board-information frames.
void pushAudioSignalLevels(CDeviceSimulatorHelper* hub);
