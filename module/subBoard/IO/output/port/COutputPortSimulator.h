#pragma once

// STAND-IN until the output cards land: an output port reduced to the
// device-wide port number that the port lookups compare and the screen it
// serves. Hosts cannot map screens onto ports yet, so a port serves none;
// tests set it. The output-card family replaces it in place and keeps its name.

#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>

class COutputGroup;

class COutputPortSimulator : public CAbstractPortSimulator {
public:
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard = 0)
        : CAbstractPortSimulator(kNetworkPort, chipIdx, chipPort, nullptr), m_globalPort(globalPort)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
    SGlobalPort GetGlobalPortIdx() const { return m_globalPort; }

    // The screen the port serves, or null.
    std::shared_ptr<COutputGroup> getOutputGroup() const
    {
        std::lock_guard lock(m_groupMutex);
        return m_outputGroup;
    }
    void setOutputGroup(std::shared_ptr<COutputGroup> screen)
    {
        std::lock_guard lock(m_groupMutex);
        m_outputGroup = std::move(screen);
    }

private:
    static constexpr EVideoPortType kNetworkPort = 130;
    const SGlobalPort m_globalPort;
    mutable std::mutex m_groupMutex;
    std::shared_ptr<COutputGroup> m_outputGroup;
};
