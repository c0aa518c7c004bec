#pragma once

#include "module/subBoard/IO/input/IPx2/CIpcDeal.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class CDeviceSimulatorHelper;
class CInputBoardIPx2Simulator;
class COutputGroup;

// The camera look-ups of the hub and the owner of the camera window layout.
class CIpcHandle {
public:
    static constexpr uint16_t kAnyIpc = 0xFFFF;

    explicit CIpcHandle(CDeviceSimulatorHelper* hub) : m_hub(hub), m_ipcDeal(new CIpcDeal(this)) {}
    ~CIpcHandle() { deleteIpcDeal(); }
    CIpcHandle(const CIpcHandle&) = delete;
    CIpcHandle& operator=(const CIpcHandle&) = delete;

    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_hub; }
    CIpcDeal* getIpcDeal() const { return m_ipcDeal; }
    // The calculator of the live camera layout.
    CIpcDeal* getIpcRealTimeDeal() const { return m_ipcDeal; }
    // The hub takes the calculator down first, while the handler is still whole.
    void deleteIpcDeal()
    {
        delete m_ipcDeal;
        m_ipcDeal = nullptr;
    }

    // The available IP cards in joint decode mode that hold the camera in a joint configuration
    // (kAnyIpc: that hold any joint configuration).
    std::list<CInputBoardIPx2Simulator*> getInputBoardsByIpc(uint16_t ipcId) const;
    // Each screen once per layer it sends to the FPGAs that shows the camera (kAnyIpc: any).
    std::vector<std::shared_ptr<COutputGroup>> getOutputGroupsByIpc(uint16_t ipcId) const;

private:
    CDeviceSimulatorHelper* m_hub;
    CIpcDeal* m_ipcDeal;
};
