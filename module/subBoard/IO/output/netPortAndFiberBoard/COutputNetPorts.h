#pragma once

// STAND-IN until the output cards land: the net port (one per Ethernet link to receiving cards; on
// a fibre card a sub-port of its fibre port) and the fibre port, so that the device queries can
// count them; the net port keeps its backup flag, its speed code, its reported state and its stored
// layout. Replaced in place by the classes of these names.

#include "module/subBoard/IO/output/port/COutputPortSimulator.h"

#include <array>
#include <cstdint>
#include <mutex>

// The state of a net port as its card reports it; bit 24 of the word is the link bit.
struct tagSFobNetportOrNobInfoData {
    static constexpr uint32_t kLinkBit = 1u << 24;
    uint32_t info = 0;
    uint8_t extra = 0;
};

class CNetportSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
    // 1: the port backs up another.
    uint8_t GetBackup() const { return m_backup; }
    void SetBackup(uint8_t backup) { m_backup = backup; }
    // Speed code of the link (1: the fast link).
    uint8_t GetPortSpeed() const { return m_speed; }
    void SetPortSpeed(uint8_t speed) { m_speed = speed; }
    // The port's reported state; all zero (no link) until the card reports it.
    tagSFobNetportOrNobInfoData GetPortInfo() const
    {
        std::lock_guard lock(m_infoMutex);
        return m_info;
    }
    void SetPortInfo(const tagSFobNetportOrNobInfoData& info)
    {
        std::lock_guard lock(m_infoMutex);
        m_info = info;
    }

    // The port's stored layout: 128 receiving-card entries of 10 bytes.
    static constexpr std::size_t kComplexLayoutSize = 1280;
    using ComplexLayout = std::array<uint8_t, kComplexLayoutSize>;
    ComplexLayout getComplexLayout() const
    {
        std::lock_guard lock(m_layoutMutex);
        return m_complexLayout;
    }
    void setComplexLayout(const ComplexLayout& layout)
    {
        std::lock_guard lock(m_layoutMutex);
        m_complexLayout = layout;
    }

private:
    mutable std::mutex m_infoMutex;
    tagSFobNetportOrNobInfoData m_info;
    mutable std::mutex m_layoutMutex;
    ComplexLayout m_complexLayout{};
    std::atomic<uint8_t> m_backup{0};
    std::atomic<uint8_t> m_speed{0};
};

class CFiberPortSimulator : public COutputPortSimulator {
public:
    using COutputPortSimulator::COutputPortSimulator;
};
