#pragma once

#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpcJointListData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CEthernetInputPortSimulator;

namespace F2A::IPBoard {
// The SIP server record a card reports: stored, compared (first 26 bytes) and forwarded as is.
struct tagSVibSipServerInfo {
    static constexpr std::size_t kSize = 36;
    static constexpr std::size_t kCompared = 26;
    std::array<uint8_t, kSize> bytes{};
};
}  // namespace F2A::IPBoard

// The IP input card (board type 0x24): decodes network cameras on board. The device keeps the
// card's decode mode, its joint configurations, the status flags and SIP server record of its last
// board information, and its video network ports; the camera list and the card reports live in
// the basic data and the hub.
class CInputBoardIPx2Simulator : public CInputBoardSimulator {
public:
    // Decode mode 1: the card decodes the joint configuration in use.
    static constexpr uint8_t kDecodeJoints = 1;
    static constexpr uint8_t kStatusChipIdx = 3;
    static constexpr std::size_t kMaxPortRecords = 6;
    // Board-information offsets of the card data.
    static constexpr std::size_t kOffsetStatus = 32;
    static constexpr std::size_t kOffsetPortCount = 33;
    static constexpr std::size_t kOffsetPorts = 40;
    static constexpr std::size_t kPortRecordSize = 30;
    static constexpr std::size_t kOffsetSip = 160;
    static constexpr std::size_t kMinChip0Payload = 528;
    // Status flag bit 2: the decode status of the card's cameras changed.
    static constexpr uint8_t kStatusChanged = 0x04;

    CInputBoardIPx2Simulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                             CDeviceSimulator* device);
    ~CInputBoardIPx2Simulator() override;

    std::string name() override { return "CInputBoardSimulatorIPx2"; }
    bool startDone() override;
    void pullOut() override;
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    EUnpackStatus matchFirmwarePack(tagSFirmwarePack* pack) override;
    CInputPortSimulator* CreateInputPortSimulator(EVideoPortType type, SAllChipIdx chip,
                                                  SFpgaChipPort chipPort) override;
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;

    // Decode mode 0 and no joint configuration; false when there was none.
    bool Init();
    // The factory networks of the ports, sent to the card.
    void initPort();
    // Never null.
    CIpcJointListData* getIpcJointListData() { return &m_joints; }
    bool SetIpcDecodeMode(uint8_t mode);
    uint8_t GetIpcDecodeMode() const { return m_decodeMode.load(); }
    uint8_t GetIpcStatusFlag() const { return m_statusFlag.load(); }
    std::vector<F2A::IPBoard::tagSVibSipServerInfo> GetSipServerInfos() const;

    void setIpcDecodeModeForTesting(uint8_t mode) { m_decodeMode = mode; }
    void setIpcStatusFlagForTesting(uint8_t flags) { m_statusFlag = flags; }

private:
    std::atomic<uint8_t> m_decodeMode{0};
    std::atomic<uint8_t> m_statusFlag{0};
    CIpcJointListData m_joints;
    mutable std::mutex m_sipMutex;
    std::vector<F2A::IPBoard::tagSVibSipServerInfo> m_sipServers;
};
