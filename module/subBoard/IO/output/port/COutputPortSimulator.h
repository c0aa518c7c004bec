#pragma once

// STAND-IN until the output cards land: an output port reduced to the
// device-wide port number that the port lookups compare, the screen it serves
// (and served before), its area on that screen's canvas, its disable flag and
// its brightness, which the FPGA frames read. The output-card family replaces
// it in place and keeps its name.

#include "module/base/types/SDRect.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>
#include <mutex>

class COutputGroup;

class COutputPortSimulator : public CAbstractPortSimulator {
public:
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard = 0)
        : COutputPortSimulator(kNetworkPort, chipIdx, chipPort, globalPort, portIdxToBoard)
    {
    }
    COutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard)
        : CAbstractPortSimulator(portType, chipIdx, chipPort, nullptr), m_globalPort(globalPort)
    {
        setPortIdxToBoard(portIdxToBoard);
    }
    using CAbstractPortSimulator::paramToJson;
    bool paramToJson(nlohmann::json& /*json*/) override { return true; }
    SGlobalPort GetGlobalPortIdx() const { return m_globalPort; }

    // The screen the port serves, or null.
    std::shared_ptr<COutputGroup> getOutputGroup() const
    {
        std::lock_guard lock(m_groupMutex);
        return m_outputGroup;
    }
    // The screen the port served before its current one, or null.
    std::shared_ptr<COutputGroup> getLastOutputGroup() const
    {
        std::lock_guard lock(m_groupMutex);
        return m_lastOutputGroup;
    }
    // The screen mapping sets this; a screen that is replaced or left becomes the last one.
    void setOutputGroup(std::shared_ptr<COutputGroup> screen)
    {
        std::lock_guard lock(m_groupMutex);
        if (m_outputGroup != nullptr && m_outputGroup != screen) {
            m_lastOutputGroup = m_outputGroup;
        }
        m_outputGroup = std::move(screen);
    }
    // 1: the port is switched off.
    uint8_t GetDisable() const { return m_disable; }
    void SetDisable(uint8_t disable) { m_disable = disable; }
    // The port's brightness, 10000 = 100 % (no range check).
    uint16_t GetBright() const { return m_bright; }
    void SetBright(uint16_t bright) { m_bright = bright; }

    // The port's area on its screen's canvas.
    SCanvasRect GetFobOrNobOutputPortArea() const
    {
        std::lock_guard lock(m_groupMutex);
        return m_area;
    }
    void SetFobOrNobOutputPortArea(const SCanvasRect& area)
    {
        std::lock_guard lock(m_groupMutex);
        m_area = area;
    }

private:
    static constexpr EVideoPortType kNetworkPort = 130;
    const SGlobalPort m_globalPort;
    mutable std::mutex m_groupMutex;
    std::shared_ptr<COutputGroup> m_outputGroup;
    std::shared_ptr<COutputGroup> m_lastOutputGroup;
    std::atomic<uint8_t> m_disable{0};
    std::atomic<uint16_t> m_bright{10000};
    SCanvasRect m_area;
};
