#pragma once

#include "module/base/simulator/CAbstractSimulator.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <list>
#include <shared_mutex>
#include <string>

class CSubBoardSimulator;

// Port kind chosen by the card that creates a port; the port base never interprets it.
using EVideoPortType = uint8_t;

// Base of every port of a card: its kind, its place on the chip and on the
// card, and its child ports (a fibre port holds its network ports this way).
// A port keeps no parameter file of its own: its card writes and reads the
// port's settings inside the card's file, through paramToJson(json&).
class CAbstractPortSimulator : public CAbstractSimulator, public IBaseStoreParam {
public:
    CAbstractPortSimulator(EVideoPortType kind, SAllChipIdx chip, SFpgaChipPort portOnChip, CSubBoardSimulator* board);
    // Destroys every sub-port.
    ~CAbstractPortSimulator() override;
    CAbstractPortSimulator(const CAbstractPortSimulator&) = delete;
    CAbstractPortSimulator& operator=(const CAbstractPortSimulator&) = delete;

    std::string name() override { return "CAbstractPortSimulator"; }
    void parse(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    virtual nlohmann::json paramToJson();
    using IBaseStoreParam::paramToJson;
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::string saveParam() override { return {}; }
    bool loadParamFromFile(const std::string& /*path*/) override { return false; }
    bool loadParam() override { return false; }
    virtual void init() {}

    EVideoPortType GetPortType() const { return m_portType; }
    SAllChipIdx GetChipIdx() const { return m_chipIdx; }
    SFpgaChipPort GetPortIdxToChip() const { return m_portIdxToChip; }
    uint8_t GetPortIdxToBoard() const { return m_portIdxToBoard; }
    CSubBoardSimulator* getBoard() const { return m_board; }

    // True when the index differs from the one held before.
    bool setPortIdxToBoard(uint8_t idx);
    bool equal(uint8_t idx) const { return idx == m_portIdxToBoard; }

    std::list<CAbstractPortSimulator*> getSubPorts() const;
    // The sub-ports whose class is T, in list order.
    template <class T>
    std::list<T*> getSubPorts_ex() const
    {
        std::list<T*> ports;
        for (CAbstractPortSimulator* port : getSubPorts()) {
            if (T* typed = dynamic_cast<T*>(port)) {
                ports.push_back(typed);
            }
        }
        return ports;
    }
    // Appends `port` and takes ownership of it; false (nothing changes) when it is already a sub-port.
    bool addSubPort(CAbstractPortSimulator* port);
    // Sorts the sub-ports by their index on the card, then theirs; true when any list was reordered.
    bool updateSubPortOrder();

    // Sorts `ports` by index on the card under `lock`, then orders each port's
    // own sub-ports; true when a list at this level or below was reordered.
    static bool orderPorts(std::list<CAbstractPortSimulator*>& ports, std::shared_mutex& lock);

private:
    const EVideoPortType m_portType;
    const SAllChipIdx m_chipIdx;
    const SFpgaChipPort m_portIdxToChip;
    // Renumbered on the FPGA-answer thread while the parameter-save thread and the answers read it.
    std::atomic<uint8_t> m_portIdxToBoard{0};
    CSubBoardSimulator* const m_board;
    mutable std::shared_mutex m_subPortLock;
    std::list<CAbstractPortSimulator*> m_subPorts;
};
