#pragma once

#include "core/interface/ESubBoardID.h"
#include "core/interface/IFrame0AUpdate.h"
#include "core/interface/SFrameWrapper.h"
#include "module/base/network/CNetworkApplyQueue.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBoardChipTypes.h"
#include "module/base/upgrade/CUpgradeFileProcess.h"
#include "module/base/upgrade/ECheckUpgradeState.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"
#include "module/subBoard/IO/input/IPx2/CSubBoardInfoChange.h"
#include "runtime/factory/EDeviceID.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/timer/ITimer1SEvent.h"
#include "runtime/worker/CBaseEvent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class CDeviceSimulator;
class CDeviceBootManger;
class CBasicData;
class CSecurityData;
class CParamBackUpManger;
class CIpcHandle;
class CPowerModuleBase;
class CMonitoringData;
class CijettySimulator;
class COutputGroupManger;
class CArmToFpgaFrame;
class CDualMachineHoStandby;
class CAudioFunctionManger;
struct SVibVideoMultiClip;
struct tagSOGLayerVideo;
class CSubBoardSimulator;
struct tagSEachBoardTypeAndIdx;

// The device's output-port counts, taken from the first net-port card, the first fibre card and
// the back board's output-card count (all cards of a kind are taken to be alike).
struct SOutputPortCntInfo {
    uint32_t netPortCnt = 0;
    // The net-port count, but at least four per output-card slot.
    uint32_t netPortCntAtLeast4PerBoard = 0;
    // Net-port cards first, then fibre cards, else the current screen's ports.
    uint32_t outputPortCnt = 0;
    uint32_t fiberPortCnt = 0;
    bool operator==(const SOutputPortCntInfo&) const = default;
};

// The hub of the device model: fixes the product directory, creates and owns the device-side
// objects, loads and saves their parameters (and every card's) in a fixed order, keeps the device
// work status and the start-up flags, and answers the device-wide queries.
//
// The hub is itself a store without a file: its store directory is the product directory, which
// the cards and the screens build their folders on.
class CDeviceSimulatorHelper : public IFrame0AUpdate,
                               public ITimer1SEvent,
                               public IBaseStoreParam,
                               public CEventCreator {
public:
    // Fails (std::runtime_error) when the product has no power module: the device cannot run
    // without one, and nothing later could supply it.
    explicit CDeviceSimulatorHelper(CDeviceSimulator* owner);
    ~CDeviceSimulatorHelper() override;
    CDeviceSimulatorHelper(const CDeviceSimulatorHelper&) = delete;
    CDeviceSimulatorHelper& operator=(const CDeviceSimulatorHelper&) = delete;

    // A complete board-information answer (FPGA answer thread). A burst of 10 or more frames
    // counts for the board-information start-up step. From the fifth burst on, and not while the
    // parameter initialisation runs, it goes to the device root and drives the back-board and card
    // start-up steps; once both have finished (passed or failed) the parameter initialisation is
    // queued, once per process.
    void Frame0AUpdateData(const std::list<std::shared_ptr<SFrameWrapper>>& frames) override;
    // The hub has no file of its own.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool loadParamFromFile(const std::string& path) override;
    // Saves every owned object and every available card in the fixed order, under the parameter
    // lock; the result of each single save is logged by the store and otherwise not looked at.
    // Returns the hub's own save result: empty text.
    std::string saveParam() override;
    // Loads the same, in the load order; false when something threw (what loaded keeps its values).
    bool loadParam() override;
    // Parameter initialisation (event type 1) has finished.
    void eventDone(const std::shared_ptr<CBaseEvent>& event) override;
    // Once a second (tick thread): watches the LAN port, asks every card for its board
    // information, drives the FPGA-link and board-information start-up steps and re-detects the
    // main board's ARM chip when its revision inputs ask for it.
    void Timer1SEvent() override;
    // Whether the main board's revision inputs ask for the ARM chip detection: a first reading of
    // exactly {0, 0, 1} or a second one of exactly {0, 1, 1}.
    static bool armChipDetectWanted(const std::function<std::vector<uint8_t>()>& readGpio);

    CDeviceSimulator* getDeviceSimulator() const { return m_owner; }

    // ---- The owned objects (never null after construction).
    CSecurityData* getSecurityData() { return m_securityData.get(); }
    CBasicData* getBasicData() { return m_basicData.get(); }
    // The one-second housekeeping's applies of the stored eth0 settings.
    CNetworkApplyQueue& getLanApplyQueue() { return m_lanApply; }
    CParamBackUpManger* getParamBackUpManger() { return m_paramBackUpManger.get(); }
    CIpcHandle* getIpcHandle() { return m_ipcHandle.get(); }
    CPowerModuleBase* getPowerModule() { return m_powerModule.get(); }
    CMonitoringData* getMonitoringData() { return m_monitoringData.get(); }
    CijettySimulator* getIjettySimulator() { return m_ijettySimulator.get(); }
    COutputGroupManger* getOgManger() { return m_ogManger.get(); }
    COutputGroupManger* getOgManager() { return m_ogManger.get(); }
    CArmToFpgaFrame* getArmToFpgaFrame() { return m_armToFpgaFrame.get(); }
    CDeviceBootManger* getDeviceBootManger() { return m_deviceBootManger.get(); }
    CDualMachineHoStandby* getDualMachineHoStandby() { return m_dualMachineHoStandby.get(); }
    CAudioFunctionManger* getAudioManger() { return m_audioManger.get(); }
    CUpgradeFileProcess& getUpgradeFileProcess() { return m_upgradeFileProcess; }
    CIpcBoardData& getIpcBoardData() { return m_ipcBoardData; }

    // ---- Start-up flags.
    bool getInitThreadFlag() const { return m_bInitThreadDone.load(); }
    void setInitThreadFlagForTesting(bool done) { m_bInitThreadDone = done; }
    // Any non-zero value: the device parameters are loaded and sent; from then on the parameter-save
    // thread writes.
    void SetDeviceParamReady(int bReady);
    bool GetDeviceParamReady() const { return m_bDeviceParamReady.load(); }
    void SetOsdPowerOnDoneStatus(bool done) { m_bOsdPowerOnDone = done; }
    bool GetOsdPowerOnDoneStatus() const { return m_bOsdPowerOnDone.load(); }

    // ---- Device work status. A status never set reads false.
    void setDeviceWorkStatus(EDeviceWorkStatus status, int on);
    bool getDevicesWorkStatus(EDeviceWorkStatus status);
    // Sets the status when neither it nor any of the blockers is set, in one step under the lock:
    // true when this call set it; false when one of them was set already (then nothing changes and
    // busy, when given, names the one found: the status itself before the blockers).
    bool testAndSetDeviceWorkStatus(EDeviceWorkStatus status, std::initializer_list<EDeviceWorkStatus> blockers = {},
                                    EDeviceWorkStatus* busy = nullptr);
    // Bit n is status n for n = 1 to 18, 20 and 21; every other bit is 0.
    uint32_t getDevicesWorkStatusBits();

    // ---- Card and port queries, over the available cards only.
    std::set<ESubBoardID> getInputBoardTypes();
    std::set<ESubBoardID> getOutputBoardTypes();
    // Output cards whose first chip reports audio output.
    std::set<ESubBoardID> getAudioOutputBoardTypes();
    std::set<ESubBoardID> getAudioBoardTypes();
    // Fibre ports / net ports of the first fibre card, net ports of the first net-port card; 0
    // without such a card.
    int getFiberPortSimulatorCnt();
    int getNetportCntOfFiberPort();
    int getNetportCntOfNetportBoard();
    // The first back board's nine-word board-count-and-slot record; all zero without back board.
    using BoardCntAndSlot = std::array<uint16_t, 9>;
    BoardCntAndSlot getBoardCntAndSlot();
    SOutputPortCntInfo getOutputPortCntInfo();
    // The counting rules of getOutputPortCntInfo: C output-card slots of the back board, N net ports
    // of a net-port card, F fibre ports and P net ports of a fibre card, L ports of the current
    // screen (each already cut to the width it is read with).
    static SOutputPortCntInfo countOutputPorts(uint16_t boardCnt, uint8_t netportBoardPorts, uint16_t fiberPorts,
                                               uint8_t fiberNetports, uint32_t screenPorts);

    // ---- Main-board queries; 0 without main board.
    uint8_t GetOutputType();
    uint8_t getMaxLayerCnt();
    uint16_t getRkChipTemperature();

    // ---- The product's slot configuration, passed through.
    std::list<tagSEachBoardTypeAndIdx> GetBoardsIncludeInValid();
    std::list<uint16_t> GetInputSlots();
    std::list<uint16_t> GetOutputSlots();
    int GetInputSlotCnt();

    // Whether the program supports the product `id` (the upgrade refuses packages of others).
    bool isSupportDevice(const EDeviceID& id);

    // ---- Upgrade state of one chip of an available card: the flag of `state` in the chip's
    // version record; false when the card, the chip or its version is missing, or for an unknown
    // state. ClearUpgradeFlag clears every flag of the chip.
    bool GetUpgradeStatus(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType, SSameTypeChipIdx chipIdx,
                          ECheckUpgradeState state);
    void ClearUpgradeFlag(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType, SSameTypeChipIdx chipIdx);

    // ---- Answers' helpers.
    // Signal information of an input port's video source; false when the card or the port does not
    // exist. (The input cards carry no signal information until they land.)
    using SignalInfo = std::array<uint8_t, 32>;
    bool getInputSignalInfo(uint16_t slot, uint8_t boardType, uint8_t port, SignalInfo& info);

    // ---- FPGA answer handlers.
    // Return address of the receiving cards' pass-through replies (FPGA answer 0xee): the channel
    // and interface of the host that last sent command 0x00CD, replaced as a whole by each one.
    // The channel is FrameChannelType_UNKNOW until the first such command.
    void setRcvTransparentAddress(EFrameChannelType channel, const tagSInterface& from);
    EFrameChannelType getRcvTransparentAddress(tagSInterface& from) const;

    // Factory reset of the model: every card (pulled ones too) and every screen back to defaults,
    // the cards told so, the screens deleted, the basic data reset keeping the network settings
    // when `keepNetwork` and the second group when `keepSecond`, and the backups deleted unless
    // `keepBackups`. The second and fourth arguments are not used. Only the cards' files are saved
    // here; the caller saves the device-wide objects.
    void restorefactorysettings(int keepNetwork, int unused2, int keepSecond, int unused4, int keepBackups);

    // Called with 0 just before and with 1 just after an IP card's camera decode-status report is
    // applied: the second call sends the camera window layout and the preview again when a camera
    // window must move or a card's signal flipped.
    void dealIpcStatusChange(int step);

    // ---- Screens' vsync.
    // The back board's measured external vsync, a count per screen id 0 to 19.
    using BP_EXTBoardOgSyncInfo = std::array<uint32_t, 20>;
    // Works out every screen's current vsync again; the changed screens get their vsync frames
    // (once the OSD power-on has finished) and one 0x0055 push each.
    void DealVsyncChange();
    // Hands each screen its measured vsync; one 0x0055 push per changed screen. Always true.
    bool DealVsyncChange(const BP_EXTBoardOgSyncInfo& info);
    // Whether the input port's video source reports a connected signal; false (logged) without
    // such an available card, port or source.
    bool GetVibVideoSourceConnect(uint16_t slot, ESubBoardID boardType, uint8_t port);
    // The rectangle of its source that layer `layer` of `screen` shows: its 3D clip while the screen
    // shows one source with both eyes, the joint's picture for an IP-card joint, the camera's window
    // for a camera, else the port's clip at the port's current size. False, `clip` untouched, when
    // the screen, card, port, joint, camera or clip is missing.
    bool GetLayerVibVideoClipInfoToFpga(uint8_t screen, uint8_t layer, const tagSOGLayerVideo& layerVideo,
                                        SVibVideoMultiClip& clip);

private:
    // The start-up steps of the tick and of the board-information bursts.
    void DetectEthernetState();
    void DetectFpgaBoardInfo();
    // Whether the FPGA link's interface is up and running.
    static bool CheckFpgaInterfaceStatus();
    // Each true once its step has finished, passed or failed.
    bool CheckBackBoardInfo();
    bool CheckSubBoardInfo();

    void removeOtherProductDirectories();
    // The available card at (slot, type) that has the chip; null (logged) when either is missing.
    CSubBoardSimulator* findBoardWithChip(uint16_t slot, ESubBoardID boardType, EBoardChipType chipType,
                                          SSameTypeChipIdx chipIdx);
    // The dual-backup save and load of one owned store; an object without a file yet is passed over.
    static void saveWithBackup(IBaseStoreParam* param);
    static void loadWithBackup(IBaseStoreParam* param);
    void loadParamLocked();

    // Plain members, built before everything else.
    CUpgradeFileProcess m_upgradeFileProcess;
    CIpcBoardData m_ipcBoardData;
    CSubBoardInfoChange m_subBoardInfoChange;
    std::map<EDeviceWorkStatus, std::atomic<bool>> m_devicesWorkStatus;
    std::shared_mutex m_workStatusMutex;
    std::mutex m_paramMutex;
    std::atomic<bool> m_bDeviceParamReady{false};
    std::atomic<bool> m_bInitThreadRunning{false};
    std::atomic<bool> m_bInitThreadDone{false};
    std::atomic<bool> m_bOsdPowerOnDone{false};
    std::atomic<int64_t> m_frame0aBurstCnt{0};
    // The start-up checks run once per process (one hub per program). The tick thread alone
    // touches the first group, the board-information thread alone the second.
    struct STickCheckState {
        bool bConnect = false;   // last running state seen of eth0
        bool findedLAN = false;  // eth0 has been in the interface state map once
        bool bDetectFpgaBoardInfoDone = false;
        int checkInterfaceCnt = 0;
        int check0aFrameCnt = 0;
    };
    struct SBurstCheckState {
        int time1sCnt = 0;  // bursts received, counted up to the fifth
        bool paramInited = false;
        bool bCheckBackBoardInfoDone = false;
        int checkBackBoardInfoCnt = 0;
        bool bCheckSubBoardInfoDone = false;
        int checkSubBoardInfoCnt = 0;
    };
    STickCheckState m_tickChecks;
    // The tick's re-applies of the stored settings to eth0, off the tick thread.
    CNetworkApplyQueue m_lanApply{"eth0"};
    SBurstCheckState m_burstChecks;
    CDeviceSimulator* m_owner;

    // The owned objects, in creation order (destroyed in the reverse order).
    std::unique_ptr<CSecurityData> m_securityData;
    std::unique_ptr<CBasicData> m_basicData;
    std::unique_ptr<CParamBackUpManger> m_paramBackUpManger;
    std::unique_ptr<CIpcHandle> m_ipcHandle;
    std::unique_ptr<CPowerModuleBase> m_powerModule;
    std::unique_ptr<CMonitoringData> m_monitoringData;
    std::unique_ptr<CijettySimulator> m_ijettySimulator;
    std::unique_ptr<COutputGroupManger> m_ogManger;
    std::unique_ptr<CArmToFpgaFrame> m_armToFpgaFrame;
    std::unique_ptr<CDeviceBootManger> m_deviceBootManger;
    std::unique_ptr<CDualMachineHoStandby> m_dualMachineHoStandby;
    std::unique_ptr<CAudioFunctionManger> m_audioManger;

    mutable std::mutex m_rcvTransparentMutex;
    EFrameChannelType m_rcvTransparentChannel = FrameChannelType_UNKNOW;
    tagSInterface m_rcvTransparentInterface;

public:
    // ---- Pending flash intervals (ms): the flash commands queue the interval of each flash
    // operation they will send, and the flash operation frame takes the front one. Bounded:
    // an interval beyond kMaxFlashIntervals is dropped with a log.
    static constexpr std::size_t kMaxFlashIntervals = 256;
    void pushFlashInterval(uint16_t ms);
    // The front interval, removed; 0 when none is pending.
    uint16_t takeFlashInterval();

private:
    std::mutex m_flashIntervalMutex;
    std::deque<uint16_t> m_flashIntervals;
};
