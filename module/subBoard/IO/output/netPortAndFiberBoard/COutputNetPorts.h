#pragma once

// The ports of the net-port and fibre cards: a net port drives one chain of LED receiving cards
// and keeps that chain's layout; a fibre port carries a fixed number of net ports and owns them.

#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <vector>

// A net or fibre port as its card reports it: two kind bytes, the port speed, the info flags (bit 0
// the link) and one more byte of the card's.
struct tagSFobNetportOrNobInfoData {
    std::array<uint8_t, 2> kind{};
    uint8_t speed = 0;
    uint8_t infoFlag = 0;
    uint8_t extra = 0;
    bool connect() const { return (infoFlag & 0x01) != 0; }
    bool operator==(const tagSFobNetportOrNobInfoData&) const = default;
};

// Bit 0: the port backs up another.
struct tagSSFobOrNobOutputPortBackup {
    uint8_t value = 0;
    bool operator==(const tagSSFobOrNobOutputPortBackup&) const = default;
};

// The receiving cards behind one net port: up to 128 records of 10 bytes (five u16 values in host
// order, the first the card's x start), of which the first `rcvCardCnt` are in use.
struct tagSComplexLayout {
    static constexpr std::size_t kMaxRcvCards = 128;
    static constexpr std::size_t kRecordSize = 10;
    static constexpr std::size_t kTableSize = kMaxRcvCards * kRecordSize;
    using Record = std::array<uint8_t, kRecordSize>;

    uint16_t rcvCardCnt = 0;
    std::array<uint8_t, kTableSize> table{};

    // The records in use.
    std::vector<Record> getComplexLayoutRcv() const;
    bool operator==(const tagSComplexLayout&) const = default;
};

class CFiberPortSimulator;

class CNetportSimulator : public COutputPortSimulator {
public:
    CNetportSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* card,
                      CFiberPortSimulator* parent);
    // A net port numbered as it is made.
    CNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort, uint8_t portIdxToBoard = 0);

    std::string name() override { return "NETPORT_SIMULATOR"; }
    // The audio keys, "netportArea", "netportBackup", "netportComplexLayout" and "port".
    bool paramToJson(nlohmann::json& json) override;
    // One element of the card's "portInfo" array; false for a null value or an element of another port.
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Clears the layout and the backup byte, then the output-port defaults; the port state stays.
    void init() override;
    uint8_t GetPortSpeed() const override;
    bool SetPortSpeed(uint8_t speed) override;

    bool SetPortInfo(const tagSFobNetportOrNobInfoData& info);
    tagSFobNetportOrNobInfoData GetPortInfo() const;
    bool SetOutputPortBackup(const tagSSFobOrNobOutputPortBackup& backup);
    // Bit 0 of the backup byte.
    uint8_t GetBackup() const;
    // Refused (false) for more than 128 receiving cards or no bytes; a table shorter than 1280
    // bytes is padded with zeros, a longer one cut. True when the layout changed.
    bool SetComplexLayout(uint16_t count, const std::vector<uint8_t>& bytes);
    tagSComplexLayout getComplexLayout() const;
    CFiberPortSimulator* GetParentPort() const { return m_parent; }

private:
    CFiberPortSimulator* const m_parent;
    tagSFobNetportOrNobInfoData m_info;      // guarded by m_portLock
    tagSSFobOrNobOutputPortBackup m_backup;  // guarded by m_portLock
    tagSComplexLayout m_layout;              // guarded by m_portLock
};

// A fibre port: an output port that owns the net ports its fibre carries, as its sub-ports.
class CFiberPortSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
    ~CFiberPortSimulator() override;

    std::string name() override { return "FIBER_PORT_SIMULATOR"; }
    // The card's file holds no fibre ports: only a name.
    bool paramToJson(nlohmann::json& json) override;
    uint8_t GetPortSpeed() const override;

    // A net port on `chipIdx`, port `chipPort`, carried by `parent`, appended to this port's net ports.
    CNetportSimulator* CreateNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, CFiberPortSimulator* parent);
    // The net port with that port number, when `chipIdx` is this fibre port's chip; else null.
    CNetportSimulator* getNetportSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort) const;
    std::vector<CNetportSimulator*> getNetportSimulators() const;

    bool SetPortInfo(const tagSFobNetportOrNobInfoData& info);
    tagSFobNetportOrNobInfoData GetPortInfo() const;

private:
    // Guards the port state and the net-port list; taken before the sub-port list's own lock.
    mutable std::shared_mutex m_fiberLock;
    tagSFobNetportOrNobInfoData m_info;
};
