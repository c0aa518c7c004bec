#include "module/og/vsync/COutputGroupVsync.h"

#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/outPort/COutputGroupOutPort.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/slotConfig/CDeviceSlotConfig.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>

void COutputGroupVsync::init()
{
    COutputGroupStoredFeature::init();
    const bool videoPorts = m_screen != nullptr && m_screen->GetOGScreenType() == 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = tagSOGVsyncInfo{};
    m_info.vsync = videoPorts ? from_odck : from_frameInterval;
}

bool COutputGroupVsync::SetVsync(EVsync vsync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    spdlog::info("ogIdx:{}, vsync={}, m_OGInfoData.vsyncInfo.vsync={}",
                 m_screen != nullptr ? m_screen->getOutputGroupIdx().getValue() : 0, static_cast<unsigned>(vsync),
                 static_cast<unsigned>(m_info.vsync));
    if (m_info.vsync == vsync) {
        return false;
    }
    m_info.vsync = vsync;
    return true;
}

bool COutputGroupVsync::SetVsyncSource(const tagSOGVsyncInfoVsyncSource& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    tagSOGVsyncInfoVsyncSource& kept = m_info.source;
    if (kept.slot == source.slot && kept.boardType == source.boardType && kept.videoType == source.videoType &&
        kept.videoIdx == source.videoIdx) {
        return false;
    }
    kept.slot = source.slot;
    kept.boardType = source.boardType;
    kept.videoType = source.videoType;
    kept.videoIdx = source.videoIdx;
    return true;
}

bool COutputGroupVsync::SetVsyncPhase(uint32_t phase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_info.phase == phase) {
        return false;
    }
    m_info.phase = phase;
    return true;
}

float COutputGroupVsync::sourceFrameInterval(const tagSOGVsyncInfo& info) const
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    switch (info.vsync) {
        case from_input: {
            auto* card = device->getSubBoardSimulator<CInputBoardSimulator*>(
                info.source.slot, static_cast<ESubBoardID>(info.source.boardType), 1);
            auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(info.source.videoIdx) : nullptr;
            if (port == nullptr || port->getVideoSource() == nullptr) {
                return 0.0F;
            }
            return port->getVideoSource()->GetSignalInfo().freq / 100.0F;
        }
        case from_genlock: {
            CDeviceSimulatorHelper* hub = device->getDeviceSimulatorHelper();
            return hub != nullptr && hub->getBasicData() != nullptr ? hub->getBasicData()->GetGenlockInfo().frameRate
                                                                    : 0.0F;
        }
        case from_frameInterval: return info.frameInterval;
        case from_odck: break;
        default: return 0.0F;
    }
    if (m_screen == nullptr) {
        return 0.0F;
    }
    if (m_screen->GetOGScreenType() == 1) {
        return m_screen->getBasePara()->GetOGEDID().freq / 100.0F;
    }
    if (m_screen->GetOGScreenType() != 0) {
        return 0.0F;
    }
    // A video-port screen runs at the output rate of its first video output card.
    CDeviceSlotConfig* slots = device->getSlotConfig();
    uint16_t first = slots != nullptr ? slots->GetOutputSubBoardSlotEnd() : 0;
    const std::set<COutputBoardSimulator*> cards = m_screen->getOutputPort()->getOutputBoards();
    if (cards.empty()) {
        return 0.0F;
    }
    for (COutputBoardSimulator* card : cards) {
        first = std::min(first, card->GetSlotToFPGA());
    }
    auto* video = device->getSubBoardSimulator<CVideoOutputBoardSimulator*>(first, 1);
    return video != nullptr ? video->getVideoEDID().edid.freq / 100.0F : 0.0F;
}

bool COutputGroupVsync::CalCurrentVsync()
{
    tagSOGVsyncInfo configured = GetVsyncInfo();
    const float interval = sourceFrameInterval(configured);
    std::lock_guard<std::mutex> lock(m_mutex);
    const tagSOGVsyncInfoVsyncSource& was = m_info.curSource;
    const tagSOGVsyncInfoVsyncSource& now = m_info.source;
    if (m_info.curVsync == m_info.vsync && was.slot == now.slot && was.boardType == now.boardType &&
        was.videoType == now.videoType && was.videoIdx == now.videoIdx &&
        std::fabs(m_info.curFrameInterval - interval) <= 0.001F) {
        return false;
    }
    m_info.curVsync = m_info.vsync;
    m_info.curSource = m_info.source;
    m_info.curFrameInterval = interval;
    // The back board measures the new source again.
    m_info.backBoardFrameInterval = 0.0F;
    spdlog::info("{}: change current vsync!", "CalCurrentVsync");
    return true;
}

bool COutputGroupVsync::updateBP_realEXTVsyncInfo(uint32_t count)
{
    const uint32_t ticks = count * 8u;
    const float rate = ticks != 0 ? 1000000000.0F / static_cast<float>(ticks) : 0.0F;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_backBoardCount - count <= 5u && std::fabs(rate - m_info.backBoardFrameInterval) <= 0.001F) {
        return false;
    }
    spdlog::debug("updateBP_realEXTVsyncInfo pre FrameInterval:{}, next FrameInterval:{}.",
                  m_info.backBoardFrameInterval, rate);
    m_backBoardCount = count;
    m_info.backBoardFrameInterval = rate;
    return true;
}
