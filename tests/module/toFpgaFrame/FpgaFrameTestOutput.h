#pragma once

// What the FPGA send operations hand on, recorded in place of the program's
// links, and the default logger's lines while a test runs.
#include "core/interface/SFrameWrapper.h"
#include "core/output/COutputBaseFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/IFpgaFrameOutput.h"
#include "support/LogTap.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <sstream>
#include <vector>

class RecordingFpgaOutput : public IFpgaFrameOutput {
public:
    RecordingFpgaOutput()
    {
        for (std::size_t i = 0; i < m_header.size(); ++i) {
            m_header[i] = static_cast<uint8_t>(0xA0 + i);
        }
        CArmToFpgaFrame::setFrameOutputForTesting(this);
    }
    ~RecordingFpgaOutput() override { CArmToFpgaFrame::setFrameOutputForTesting(nullptr); }

    void sendAtOnce(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        atOnce.push_back(frame);
    }
    void queue(const std::shared_ptr<SFrameWrapper>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queued.push_back(frame);
    }
    bool queue(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        composites.push_back(frame);
        return true;
    }
    bool queueSpi(const std::shared_ptr<COutputBaseFrame>& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        spi.push_back(frame);
        return true;
    }
    void rawHeader(taSRawContextMac& header) override { header = m_header; }

    // Forgets the LAN frames sent so far, also while senders on other threads go on.
    void clearLanFrames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        atOnce.clear();
        queued.clear();
        composites.clear();
    }

    const taSRawContextMac& header() const { return m_header; }

    // The LAN frames recorded so far, copied under the lock: a sender on another thread (a message
    // delivery, a worker) may record more while the test reads.
    struct SLanFrames {
        std::vector<std::shared_ptr<SFrameWrapper>> atOnce;
        std::vector<std::shared_ptr<SFrameWrapper>> queued;
        std::vector<std::shared_ptr<COutputBaseFrame>> composites;
    };
    SLanFrames lanFrames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {atOnce, queued, composites};
    }

    std::vector<std::shared_ptr<SFrameWrapper>> atOnce;
    std::vector<std::shared_ptr<SFrameWrapper>> queued;
    std::vector<std::shared_ptr<COutputBaseFrame>> composites;
    std::vector<std::shared_ptr<COutputBaseFrame>> spi;

private:
    mutable std::mutex m_mutex;
    taSRawContextMac m_header{};
};

class FpgaLogCapture {
public:
    std::string text() const { return m_capture.text("%+"); }

private:
    LogTap::Capture m_capture;
};

inline std::vector<uint8_t> wrapperBytes(const SFrameWrapper& w)
{
    return std::vector<uint8_t>(w.data.get(), w.data.get() + w.bufferSize);
}

// The FPGA frame of a raw-link wrapper: its bytes behind the link header.
inline std::vector<uint8_t> lanFrame(const SFrameWrapper& w)
{
    const std::vector<uint8_t> bytes = wrapperBytes(w);
    return std::vector<uint8_t>(bytes.begin() + std::min<std::size_t>(bytes.size(), CArmToFpgaFrame::kRawHeaderSize),
                                bytes.end());
}

// The wrappers of a composite, in order.
inline FrameWrapperList wrappersOf(const std::shared_ptr<COutputBaseFrame>& frame)
{
    return frame != nullptr ? frame->getFrameWrappers() : FrameWrapperList{};
}
