#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "module/base/simulator/CAbstractSimulator.h"
#include "module/base/simulator/CChipSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <shared_mutex>
#include <utility>

// The most basic layer of every card: its identity, presence and readiness,
// and the chips that sit on it. The card layer above (CSubBoardSimulator)
// fills every field.
class CBaseBoard : public CAbstractSimulator {
public:
    CBaseBoard() = default;
    ~CBaseBoard() override;
    CBaseBoard(const CBaseBoard&) = delete;
    CBaseBoard& operator=(const CBaseBoard&) = delete;

    std::string name() override { return "BASE_BOARD_SIMULATOR"; }
    void parse(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    virtual void createFromJson(const nlohmann::json& /*json*/) {}
    virtual bool isReady() { return m_ready; }
    virtual bool startDone() { return true; }
    virtual bool isNetportLinked() { return true; }
    virtual void pullOut() { m_ready = false; }
    virtual tagSBoardTempChipInfo* GetChipTempInfo(SAllChipIdx idx);
    virtual tagSBoardTempChipInfo* GetChipTempInfo(EBoardChipType type, SSameTypeChipIdx idx);
    // Copies of the chips' temperature readings, taken under the lock the frame thread writes them
    // under: the answer and fan threads read them while the frame thread stores new ones.
    virtual std::list<tagSBoardTempChipInfo> GetChipTempInfoInfos(bool validOnly);
    // The upgrade-status byte of a chip whose record is not empty, for threads other than the frame
    // thread: read under the exclusive lock, as the frame thread writes records under the shared one.
    std::optional<uint8_t> GetChipUpgradeStatus(EBoardChipType type, SSameTypeChipIdx idx);
    // Empties a chip's version record from a thread other than the frame thread, under the exclusive
    // lock for the same reason; false when the board has no such chip.
    bool ClearChipVersionInfo(SAllChipIdx idx);
    // Copies of the chips' version records, taken under the lock: the frame thread changes the records
    // while the upload and upgrade threads answer from them.
    virtual std::list<tagSEachFpgaVersion> GetChipVersionInfos(bool nonEmptyOnly);
    // Empties every chip's version record (a card pulled out), under the exclusive lock.
    void ClearChipVersionInfos();
    virtual CChipSimulator* GetChipSimluator(SAllChipIdx idx);
    virtual CChipSimulator* GetChipSimluator(EBoardChipType type, SSameTypeChipIdx idx);
    virtual std::map<tagSBoardAndSlotChip, CChipSimulator*> getChipSimluators();
    virtual void ClearChipUpgradeFlag(EBoardChipType type, SSameTypeChipIdx idx);
    virtual std::map<EBoardChipType, std::list<CChipSimulator*>> getetChipSimluatorsMap();
    virtual EBoardSET GetBoardSet() { return m_boardSet; }
    virtual bool isBoardValid() { return m_valid != 0; }

    // Slot and slot toward the FPGA, board type and valid flag; the set is not stored. Only
    // before the board is in the device root's lists, or by the root under its lists' lock
    // (see CDeviceSimulator): other threads read the key without a lock of the board's own.
    void SetBoardKey(uint16_t slot, ESubBoardID type, EBoardSET set, uint8_t valid);
    // True when the flag changed.
    bool SetBoardValid(uint8_t valid);
    uint16_t GetSlot() const { return m_slot; }
    uint16_t GetSlotToFPGA() const { return m_slotToFpga; }
    ESubBoardID GetBoardType() const { return m_boardType; }
    SBoard getBoardKey() const { return SBoard{m_slot, m_boardType}; }
    bool isBoardAvailable() { return isBoardValid(); }
    bool isSlotMatch() const { return m_slotMatch != 0; }
    // True while one of the chips is in the check phase of an upgrade.
    bool hasChipInUpgradeCheck() const;

    void InitChipSimulators(const std::map<SAllChipIdx, EBoardChipType>& chips);
    bool AddChipSimulator(const SAllChipIdx& idx, const EBoardChipType& type, bool withVersionRecord);
    EBoardChipType GetChipTypeByChipIdx(SAllChipIdx idx);
    std::pair<EBoardChipType, SSameTypeChipIdx> getSameTypeChipIdx(SAllChipIdx idx);
    SAllChipIdx getAllChipIdx(EBoardChipType type, SSameTypeChipIdx idx);

    bool UpdateChipTempInfo(tagSBoardTempChipInfo info);
    bool UpdateChipVersionInfo(tagSEachFpgaVersion version);
    void logNetportLinkInfo(bool linked);

    // Changes noted since the last hot-plug publication.
    const std::set<ESubBoardChangeFlag>& getChangeFlags() const { return m_changeFlags; }

protected:
    // Renumbers the chips of each type in key order; the caller holds m_chipMapMutex exclusively.
    void chipSimulatorSort();
    static CChipSimulator* createChip(CBaseBoard* owner, EBoardChipType type, bool withVersionRecord);

    uint16_t m_slot = 0;
    uint16_t m_slotToFpga = 0;
    ESubBoardID m_boardType = Board_Invalid;
    EBoardSET m_boardSet = BoardSet_Unknown;
    // Read by lookups on any thread while the frame thread writes it.
    std::atomic<uint32_t> m_valid{0};
    // Written by the slot check on the frame thread, read by the answers on the upload thread.
    std::atomic<uint32_t> m_slotMatch{0};
    // The frame thread adds chips while lookups on other threads (hot-plug handlers, the answers,
    // the FPGA dispatch) walk the map. Chips are never deleted while the card lives, so a chip
    // pointer handed out stays valid; the map itself is only touched under this mutex.
    mutable std::shared_mutex m_chipMapMutex;
    std::map<tagSBoardAndSlotChip, CChipSimulator*> m_chipsSimluatorMap;
    int32_t m_timeOutCnt = 0;
    std::set<ESubBoardChangeFlag> m_changeFlags;
    int32_t m_linkLogCnt = 0;
    std::map<SAllChipIdx, uint8_t> m_netportLinkMap;
    std::atomic<bool> m_ready{false};

private:
    // A chip's version record itself, or null when the chip or its record is missing (or, with
    // nonEmptyOnly, empty). The frame thread rewrites records under the board's lock, so a pointer
    // is no way to read one: other code takes copies (GetChipVersionInfos, chipVersionCopy).
    virtual tagSEachFpgaVersion* GetChipVersionInfo(SAllChipIdx idx, bool nonEmptyOnly);
    virtual tagSEachFpgaVersion* GetChipVersionInfo(EBoardChipType type, SSameTypeChipIdx idx, bool nonEmptyOnly);
};
