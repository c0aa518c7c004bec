#pragma once

#include "core/interface/SFrameWrapper.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <utility>

// Gathers the packets of a large picture into pieces and hands each piece on once its frames reach
// the given number of bytes, so that only the piece being built is held.
class CFramePieces {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Sink = std::function<void(FrameList piece)>;

    CFramePieces(std::size_t pieceBytes, const Sink& sink) : m_pieceBytes(pieceBytes), m_sink(sink) {}

    // A null frame (one that could not be built) is left out.
    void add(std::shared_ptr<SFrameWrapper> frame)
    {
        if (frame != nullptr) {
            m_bytes += sizeof(SFrameWrapper) + frame->bufferSize;
            m_piece.push_back(std::move(frame));
        }
        if (m_bytes >= m_pieceBytes) {
            flush();
        }
    }
    // Hands on what is gathered, if anything: at the end of a card's packets.
    void flush()
    {
        if (!m_piece.empty()) {
            m_sink(std::move(m_piece));
        }
        m_piece.clear();
        m_bytes = 0;
    }

private:
    std::size_t m_pieceBytes;
    const Sink& m_sink;
    FrameList m_piece;
    std::size_t m_bytes = 0;
};
