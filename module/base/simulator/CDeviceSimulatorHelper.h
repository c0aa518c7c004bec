#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// --- FPGA answer handlers ---
#include "core/interface/SFrameWrapper.h"
#include "module/base/simulator/IFrame0AUpdate.h"

#include <mutex>
// --- end ---

class CDeviceSimulator;
class CDeviceBootManger;
class CBasicData;
class CSecurityData;
class CMonitoringData;
class COutputGroupManger;
class CArmToFpgaFrame;
class CDualMachineHoStandby;

// The device-model hub: owns every device-side object.
class CDeviceSimulatorHelper : public IFrame0AUpdate {
public:
    explicit CDeviceSimulatorHelper(CDeviceSimulator* device);
    ~CDeviceSimulatorHelper() override;

    // A complete board-information answer: handed to the device root.
    // (The start-up checks that hold answers back land with the boot checks.)
    void Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames) override;
    CArmToFpgaFrame* getArmToFpgaFrame() { return m_armToFpgaFrame.get(); }

    // The product directory: the device root's save root, "/" and the product
    // name. (Stand-in: named from the device id; the directory is not created
    // and the other products' directories are left alone.)
    const std::string& getStoreDir() const { return m_storeDir; }
    CDeviceSimulator* getDeviceSimulator() const { return m_device; }

    // Loads the parameters of the device-side objects from their files.
    virtual bool loadParam();
    CDeviceBootManger* getDeviceBootManger();

    // Whether the device parameters are loaded and sent: host commands that
    // need them wait for it.
    void SetDeviceParamReady(int bReady);
    bool GetDeviceParamReady() const { return m_bDeviceParamReady; }

    // --- Device answers: the hub's objects and the card values they read. ---
    // The card getters are stand-ins until the boards are modelled: without a
    // main board, back board or input card they answer 0 or "not found".
    struct tagSOutputPortCntInfo {
        uint32_t totalNetPortCnt = 0;
        uint32_t usedNetPortCnt = 0;
        uint32_t boardNetPortCnt = 0;
        uint32_t backBoardNetPortCnt = 0;
        uint32_t fiberPortCnt = 0;
        uint32_t portCntPerBoard = 0;
        uint32_t netPortCntPerNetBoard = 0;
        uint32_t usedPortCnt = 0;
    };
    using BoardCntAndSlot = std::array<uint16_t, 9>;
    using SignalInfo = std::array<uint8_t, 32>;

    CBasicData* getBasicData() { return m_basicData.get(); }
    CSecurityData* getSecurityData() { return m_securityData.get(); }
    CMonitoringData* getMonitoringData() { return m_monitoringData.get(); }
    COutputGroupManger* getOgManger() { return m_ogManger.get(); }
    CDualMachineHoStandby* getDualMachineHoStandby() { return m_dualMachineHoStandby.get(); }
    // The main board's output type; 0 without a main board.
    uint8_t GetOutputType() { return 0; }
    uint32_t getDevicesWorkStatusBits() { return 0; }
    // The main board's maximum number of layers; 0 without a main board.
    uint8_t getMaxLayerCnt() { return 0; }
    // Temperature of the main board's processor chip; 0 without a main board.
    uint16_t getRkChipTemperature() { return 0; }
    // Output-port counts; all 0 without back board and output cards.
    tagSOutputPortCntInfo getOutputPortCntInfo() { return {}; }
    // The back board's card-count-and-slot record; false without a back board.
    bool getBackBoardCntAndSlot(BoardCntAndSlot& /*record*/) { return false; }
    // Signal information of an input port's video source; false when the card
    // or the port does not exist.
    bool getInputSignalInfo(uint16_t /*slot*/, uint8_t /*boardType*/, uint8_t /*port*/, SignalInfo& /*info*/)
    {
        return false;
    }
    // --- end of device answers ---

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
    CDeviceSimulator* m_device;
    std::string m_storeDir;
    CDeviceBootManger* m_bootManager;
    std::atomic<bool> m_bDeviceParamReady{false};

    // Device answers' objects.
    std::unique_ptr<CBasicData> m_basicData;
    std::unique_ptr<CSecurityData> m_securityData;
    std::unique_ptr<CMonitoringData> m_monitoringData;
    std::unique_ptr<COutputGroupManger> m_ogManger;
    std::unique_ptr<CDualMachineHoStandby> m_dualMachineHoStandby;
    std::unique_ptr<CArmToFpgaFrame> m_armToFpgaFrame;

    // --- FPGA answer handlers ---
    mutable std::mutex m_rcvTransparentMutex;
    EFrameChannelType m_rcvTransparentChannel = FrameChannelType_UNKNOW;
    tagSInterface m_rcvTransparentInterface;
    std::atomic<bool> m_ipcStatusChangeOpen{false};
    std::atomic<int> m_ipcStatusChangeRounds{0};
    // --- end ---
};
