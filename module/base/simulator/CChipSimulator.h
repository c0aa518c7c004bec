#pragma once

#include "module/base/simulator/SBoardChipTypes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

class CBaseBoard;
struct tagSFirmwarePack;

// Result of matching one block of a firmware file to a chip: 0 the pack fits, 3 it is for another
// board, chip type or chip index, 4 an FPGA program of another length, 6 another PCB version. The
// package reader uses further values of its own.
enum EUnpackStatus : uint8_t {
    E_UnpackSuccess = 0,
    E_ProgramTypeMisMatch = 3,
    E_PCBVersionError = 6,
};

// One chip of a card: its last temperature (through a jump filter), its
// version record and the packs of a pending upgrade that fit it.
class CChipSimulator {
public:
    using FirmwarePackList = std::list<std::pair<EUnpackStatus, tagSFirmwarePack*>>;

    explicit CChipSimulator(CBaseBoard* owner);
    virtual ~CChipSimulator();
    CChipSimulator(const CChipSimulator&) = delete;
    CChipSimulator& operator=(const CChipSimulator&) = delete;

    // False when the reading is within 1.00 °C of the stored one for the same
    // chip and flags; otherwise stores the filtered reading.
    virtual bool SetChipTempInfo(tagSBoardTempChipInfo info);
    // False when the stored record equals `version`.
    virtual bool SetChipVersionInfo(const tagSEachFpgaVersion& version);
    // Keeps a fitting pack, or the first refusal while nothing fits (never status 3).
    virtual void SetChipFirmwarePackStatus(EUnpackStatus status, tagSFirmwarePack* pack);
    virtual void InitChipFirmwarePackStatus();
    // The refusal (if any) followed by the fitting packs.
    virtual FirmwarePackList GetFirmwareStatus();
    // Whether this chip's own check turned `pack` down (status 4 or 6), even when that refusal
    // was not kept in the list because an earlier one or a fitting pack came first.
    bool hasRefusedPack(const tagSFirmwarePack* pack) const;

    tagSBoardTempChipInfo* GetChipTempInfo() { return m_tempInfo.get(); }
    tagSEachFpgaVersion* GetChipVersionInfo() { return m_versionInfo.get(); }
    const tagSBoardAndSlotChip& getChipKey() const { return m_chipKey; }
    CBaseBoard* getOwner() const { return m_owner; }

    // Set by the upgrade while the chip is in the check phase; a change is logged.
    void setUpgradeCheckCrcIng(bool checking);
    bool isUpgradeCheckCrcIng() const { return m_upgradeCheckCrcIng.load(std::memory_order_acquire); }
    // Set by the flash upgrade while the chip is being upgraded; a change is logged.
    void setUpgradeIng(bool upgrading);
    bool isUpgradeIng() const { return m_upgradeIng.load(std::memory_order_acquire); }

    // Used by the board when it builds and renumbers its registry.
    void setChipKey(const tagSBoardAndSlotChip& key);
    void createVersionInfo();

    // The temperature passed through the jump filter of the history of `key`.
    uint16_t temperaturesFilter(const tagSBoardTempChipInfo& info, const tagSBoardAndSlotChip& key);

private:
    std::unique_ptr<tagSBoardTempChipInfo> m_tempInfo;
    std::unique_ptr<tagSEachFpgaVersion> m_versionInfo;
    tagSBoardAndSlotChip m_chipKey;
    CBaseBoard* m_owner;
    // The pack lists are filled by the upgrade and read by the host's status requests.
    mutable std::mutex m_packMutex;
    FirmwarePackList m_firmwarePacks;
    FirmwarePackList m_failurePacks;
    // Every pack the chip's check refused since the lists were last emptied.
    std::set<const tagSFirmwarePack*> m_refusedPacks;
    std::atomic<bool> m_upgradeCheckCrcIng{false};
    std::atomic<bool> m_upgradeIng{false};
    std::map<tagSBoardAndSlotChip, std::deque<uint16_t>> m_tempHistory;
    std::map<tagSBoardAndSlotChip, uint8_t> m_anomalyCounts;
    const uint64_t m_historyLength = 5;
    const uint16_t m_jumpLimit = 1000;
    const uint8_t m_anomalyLimit = 5;
};

// The three chip kinds that carry a version record.
class CChipSimulatorFPGA : public CChipSimulator {
public:
    using CChipSimulator::CChipSimulator;
};
class CChipSimulatorARM : public CChipSimulator {
public:
    using CChipSimulator::CChipSimulator;
};
class CChipSimulatorRK : public CChipSimulator {
public:
    using CChipSimulator::CChipSimulator;
};
