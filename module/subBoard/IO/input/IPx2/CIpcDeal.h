#pragma once

class CIpcHandle;

// The camera dealer of the IP-camera handler: searches, verifies and lists cameras through the IP
// input cards.
//
// STAND-IN until the IP-camera subsystem lands: it exists so that its handler owns one, as the hub
// expects. Replaced in place by the class of this name.
class CIpcDeal {
public:
    explicit CIpcDeal(CIpcHandle* handle) : m_handle(handle) {}
    CIpcHandle* getIpcHandle() const { return m_handle; }
    // Recomputes the IP-camera layer layout of every screen. Nothing to compute
    // while there are no IP cameras.
    void CalIPCLayerLayoutInfoTemp() {}

private:
    CIpcHandle* m_handle;
};
