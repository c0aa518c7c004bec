#pragma once

// STAND-IN until the input sources land: the video source of an input port
// reduced to the HDR information its input card last reported (all zero until
// then), which the output HDR and gamut frames read. The video source proper
// replaces it in place and keeps the names.

#include "module/subBoard/IO/input/videoSource/SVideoSourceHdr.h"

#include <mutex>

class CVideoSource {
public:
    tagSVibVideoHDRInfo GetHdrInfo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hdrInfo;
    }
    void SetHdrInfo(const tagSVibVideoHDRInfo& info)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hdrInfo = info;
    }

private:
    std::mutex m_mutex;
    tagSVibVideoHDRInfo m_hdrInfo;
};
