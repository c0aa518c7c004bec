#pragma once

#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/fan/CFanInterfaceMng.h"
#include "module/subBoard/fan/CFpgaFanSimulator.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#pragma pack(push, 1)
// The board's own temperature as it reports it.
struct SFanBoardRKTemps {
    uint8_t status = 0;
    float temperature = 0.0F;
};
#pragma pack(pop)

// A fan-control board (type 0xFB): up to ten fans and one ARM chip. It learns its fans from its
// board-information records, drives them from the hottest card chip and keeps their work modes in
// its parameter file.
class CFanCtrlBoardSimulator : public CSubBoardSimulator, public CFanInterfaceMng<fanBoardFans::CFanBoardFanSimulator> {
public:
    using Fan = fanBoardFans::CFanBoardFanSimulator;
    static constexpr uint8_t kFanCount = 10;

    CFanCtrlBoardSimulator(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t index, CDeviceSimulator* device);
    ~CFanCtrlBoardSimulator() override;

    std::string name() override { return "FANCTRL_BOARD_SIMULATOR"; }
    bool startDone() override;
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::vector<SUpgradeItem> creatChipUpgradeEvent(std::vector<SUpgradeItem>& items,
                                                    const std::vector<SRkUpgradeProcessor>& selected, uint16_t cmdId,
                                                    tagSInterface& iface, CEventCreator* creator) override;
    // Fans, board temperature and the ARM chip's version of one of the board's records.
    bool updateBoardVersion(const F2A::tagSBoardInfo& record) override;
    void fanInterfaceAssemble() override;

    // One fan, or all of them with kAllFans; then the control frame while sending is allowed.
    bool SetFanWorkMode(uint8_t fanIndex, EFanClientWorkMode mode);
    // The fan and temperature part of a record; always true.
    bool updataFanInfo(const F2A::tagSBoardInfo& record);
    // The automatic speed of the fans of every fan-control board.
    void AutoSetFanCtrlSpeed();

    std::vector<uint8_t> GetFanCtrl2FpgaData();
    std::vector<uint8_t> GetFanHeartBeatData();
    void sendFanCtrlInfo2Fpga();
    void sendFanHeartBeat();
    uint8_t GetSettingMode() const;
    // Cleared while a fan-control board's firmware is written.
    void setControlSend(bool allowed);
    bool isControlSend() const;

    // Copies of the fans below the fan count that are connected, in index order: the records of
    // one board-information record, taken whole.
    std::vector<Fan> GetFanBoardFansInfo() const;
    std::map<uint8_t, SFanBoardRKTemps> GetFanBoardTempInfo() const;
    uint8_t GetFanCount() const;
    EFanModel GetFanModel() const { return 0; }
    static uint16_t GetFanMaxSpeedByModel(EFanModel model);
    // The fans this board kind has at a slot of the current product; 0 for an unknown slot.
    static uint8_t factoryFanCount(uint16_t slot);

private:
    // m_boardMutex held by the callers of these.
    std::vector<const CBoardFanBase*> groupFans() const;
    std::vector<Fan*> connectedFans() const;
    // The automatic mode of this board's connected fans; true when one of them changed.
    bool updateFanSpeeds(float temperature);

    // Guards the fans (the board-information path writes them, the upload and save threads and
    // the host commands read them), their count, the board temperature and the flags below.
    mutable std::mutex m_boardMutex;
    uint8_t m_fanCount = 0;
    bool m_controlSend = true;
    uint8_t m_settingMode = 0;
    std::map<uint8_t, SFanBoardRKTemps> m_boardTemps;
};
