#include "module/subBoard/IO/input/port/CInputPortVGA.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>

bool CInputPortVGA::getPhaseAdjustInfo(F2A::SF2APhaseAdjust& info) const
{
    std::shared_lock lock(m_phaseLock);
    info = m_phase;
    return true;
}

bool CInputPortVGA::setPhaseAdjustInfo(const F2A::SF2APhaseAdjust& info)
{
    std::unique_lock lock(m_phaseLock);
    // The first six bytes are the adjustment; the last two carry nothing that counts as a change.
    constexpr std::size_t kCompared = 6;
    if (std::memcmp(&m_phase, &info, kCompared) == 0) {
        return false;
    }
    spdlog::info("modifyvga setvga type={} m_type={} row = {} m_row ={} col = {} m_col ={} phase = {} m_phase ={}",
                 info.type, m_phase.type, info.rowPos, m_phase.rowPos, info.colPos, m_phase.colPos, info.phase,
                 m_phase.phase);
    m_phase = info;
    return true;
}
