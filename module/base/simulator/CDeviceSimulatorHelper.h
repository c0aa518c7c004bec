#pragma once

#include <atomic>

// --- FPGA answer handlers ---
#include "core/interface/SFrameWrapper.h"

#include <mutex>
// --- end ---

class CDeviceBootManger;

// The device-model hub: owns every device-side object.
class CDeviceSimulatorHelper {
public:
    CDeviceSimulatorHelper();
    virtual ~CDeviceSimulatorHelper();

    // Loads the parameters of the device-side objects from their files.
    virtual bool loadParam();
    CDeviceBootManger* getDeviceBootManger();

    // Whether the device parameters are loaded and sent: host commands that
    // need them wait for it.
    void SetDeviceParamReady(int bReady);
    bool GetDeviceParamReady() const { return m_bDeviceParamReady; }

    // --- FPGA answer handlers ---
    // Return address of the receiving cards' pass-through replies (FPGA answer 0xee): the channel
    // and interface of the host that last sent command 0x00CD, replaced as a whole by each one.
    // The channel is FrameChannelType_UNKNOW until the first such command.
    void setRcvTransparentAddress(EFrameChannelType channel, const tagSInterface& from);
    EFrameChannelType getRcvTransparentAddress(tagSInterface& from) const;

    // Called with 0 before and with 1 after an IP card's camera decode-status report is applied.
    // STAND-IN: the comparison of the cameras' decode status and the re-sending of the affected
    // screens' layers belong to the IP-camera code, which is not written yet; this only counts
    // the completed before/after pairs.
    void dealIpcStatusChange(int step);
    int getIpcStatusChangeRounds() const { return m_ipcStatusChangeRounds; }
    // --- end ---

private:
    CDeviceBootManger* m_bootManager;
    std::atomic<bool> m_bDeviceParamReady{false};

    // --- FPGA answer handlers ---
    mutable std::mutex m_rcvTransparentMutex;
    EFrameChannelType m_rcvTransparentChannel = FrameChannelType_UNKNOW;
    tagSInterface m_rcvTransparentInterface;
    std::atomic<bool> m_ipcStatusChangeOpen{false};
    std::atomic<int> m_ipcStatusChangeRounds{0};
    // --- end ---
};
