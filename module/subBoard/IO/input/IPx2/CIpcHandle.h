#pragma once

#include "module/subBoard/IO/input/IPx2/CIpcDeal.h"

class CDeviceSimulatorHelper;

// The IP-camera query handler, owned by the hub; it owns one camera dealer, which the hub deletes
// before the handler.
//
// STAND-IN until the IP-camera subsystem lands: the handler and its dealer only. Replaced in place
// by the class of this name.
class CIpcHandle {
public:
    explicit CIpcHandle(CDeviceSimulatorHelper* hub) : m_hub(hub), m_ipcDeal(new CIpcDeal(this)) {}
    ~CIpcHandle() { deleteIpcDeal(); }
    CIpcHandle(const CIpcHandle&) = delete;
    CIpcHandle& operator=(const CIpcHandle&) = delete;

    CDeviceSimulatorHelper* getDeviceSimulatorHelper() const { return m_hub; }
    CIpcDeal* getIpcDeal() const { return m_ipcDeal; }
    // The dealer that works on the live camera layout.
    CIpcDeal* getIpcRealTimeDeal() const { return m_ipcDeal; }
    // The hub takes the dealer down first, while the handler is still whole.
    void deleteIpcDeal()
    {
        delete m_ipcDeal;
        m_ipcDeal = nullptr;
    }

private:
    CDeviceSimulatorHelper* m_hub;
    CIpcDeal* m_ipcDeal;
};
