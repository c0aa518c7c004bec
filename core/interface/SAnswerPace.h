#pragma once

#include "core/interface/SFrameWrapper.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

// What an answer too large to hold whole shares with its frames while it is sent in pieces paced by
// its own connection: the producer makes the next piece once the last one has left, so it must know
// how many of its bytes the output side still holds, from the moment a piece is queued.
struct SAnswerPace {
    // Bytes of the answer's frames that still exist: queued for the output thread, or posted to the
    // event loop and not yet copied into the connection's output buffer. A frame gives its bytes
    // back when it is freed: written, dropped, or left behind by a closed connection.
    std::atomic<std::size_t> heldBytes{0};
    // The output bound took the answer's first piece; the later pieces pass it, as their pacing
    // bounds them. An answer whose first piece was dropped is refused whole.
    std::atomic<bool> admitted{false};
};

// The deleter of a paced answer's frame: it holds the frame's share of the answer's count and
// gives it back when the frame is freed. The output thread and the host channel find the answer
// of a frame through it, so that a frame of any other kind is left as it is.
class CAnswerPaceShare {
public:
    CAnswerPaceShare(std::shared_ptr<SAnswerPace> pace, std::size_t bytes) : m_pace(std::move(pace)), m_bytes(bytes)
    {
        m_pace->heldBytes += m_bytes;
    }
    CAnswerPaceShare(CAnswerPaceShare&& other) noexcept
        : m_pace(std::move(other.m_pace)), m_bytes(std::exchange(other.m_bytes, 0))
    {
    }
    CAnswerPaceShare(const CAnswerPaceShare&) = delete;
    CAnswerPaceShare& operator=(const CAnswerPaceShare&) = delete;
    CAnswerPaceShare& operator=(CAnswerPaceShare&&) = delete;
    ~CAnswerPaceShare() = default;

    void operator()(SFrameWrapper* frame)
    {
        delete frame;
        if (m_pace) {
            m_pace->heldBytes -= std::exchange(m_bytes, 0);
        }
    }
    SAnswerPace* pace() const { return m_pace.get(); }

private:
    std::shared_ptr<SAnswerPace> m_pace;
    std::size_t m_bytes;
};

// A new empty frame of the paced answer `pace`, counted there with `bytes` until it is freed.
inline std::shared_ptr<SFrameWrapper> makePacedFrame(std::shared_ptr<SAnswerPace> pace, std::size_t bytes)
{
    return std::shared_ptr<SFrameWrapper>(new SFrameWrapper, CAnswerPaceShare(std::move(pace), bytes));
}

// The paced answer `frame` belongs to; null for any other frame.
inline SAnswerPace* pacedAnswerOf(const std::shared_ptr<SFrameWrapper>& frame)
{
    const CAnswerPaceShare* share = std::get_deleter<CAnswerPaceShare>(frame);
    return share != nullptr ? share->pace() : nullptr;
}
