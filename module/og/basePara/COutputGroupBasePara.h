#pragma once

// STAND-IN: a screen's base parameters reduced to the screen type and the
// batch state that the FPGA sends read. Hosts cannot set either yet (the batch
// command and the screen settings land with the screen model), so a screen is
// of type 0 and has no open batch; tests set them by hand. The screen model
// replaces it and keeps the names.

#include <cstdint>
#include <mutex>
#include <set>

enum EFpgaParam : uint16_t;

class COutputGroupBasePara {
public:
    // 0: a screen of video-output ports; any other value: a net-port screen.
    uint8_t GetOGScreenType() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_screenType;
    }
    void setOGScreenTypeForTesting(uint8_t type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screenType = type;
    }

    // Non-zero while a host batch is open on the screen.
    void SetBatchFlag(uint8_t flag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_batchFlag = flag;
    }
    bool GetBatchEnd() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batchFlag == 0;
    }
    // Adds `params` to the kinds held back until the batch ends: every command
    // of the batch must reach the FPGA, not only the last one.
    void SetSendParamFlag(const std::set<EFpgaParam>& params)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldParams.insert(params.begin(), params.end());
    }
    // The held kinds; none are held afterwards.
    std::set<EFpgaParam> FlushSendParamFlag()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::set<EFpgaParam> held;
        held.swap(m_heldParams);
        return held;
    }

private:
    mutable std::mutex m_mutex;
    uint8_t m_screenType = 0;
    uint8_t m_batchFlag = 0;
    std::set<EFpgaParam> m_heldParams;
};
