/*
 * Collects the bytes of one serial line and cuts them into frames. Each read appends behind the
 * kept bytes, then the cutter decides step by step whether to take a frame, wait or drop
 * everything.
 */
#include "core/usart/CUsartBuff.h"

#include "core/interface/SFrameWrapper.h"
#include "core/usart/CUsartFrameCutter.h"
#include "platform/serial/CSerialPort.h"

#include <spdlog/spdlog.h>

#include <cstring>

void CUsartBuff::clear()
{
    m_parsePos = 0;
    m_writePos = 0;
}

bool CUsartBuff::receiveFrom(int fd, EFrameChannelType channel, Clock::time_point now, const FrameSink& sink)
{
    // The age runs from the previous read, not from the frame's start: parts arriving 60 ms apart
    // stay together however long the frame takes.
    if (now - m_lastReceive >= kStaleAfter) {
        clear();
    }
    // Between reads the unparsed bytes always sit at the start of the buffer
    // (see the compaction below), so the free room lies behind them.
    const std::size_t before = m_writePos;
    // There is room left here: the cutter waits only for frames of up to 16384 bytes, so at most
    // 16383 stay behind between reads.
    const long count = CSerialPort::readSome(fd, m_data + m_writePos, kCapacity - m_writePos);
    m_lastReceive = now;
    spdlog::info("UartCmdParsing: rcv data len {}", count);
    if (count > 0) {
        m_writePos += static_cast<std::size_t>(count);
    }
    if (spdlog::should_log(spdlog::level::info)) {
        spdlog::info("uart recv : {}",
                     CUsartFrameCutter::describeReceived(m_data + m_parsePos, held(), before - m_parsePos));
    }

    for (;;) {
        const auto step = CUsartFrameCutter::next(m_data + m_parsePos, held());
        if (step.action == CUsartFrameCutter::EAction::Wait) {
            return true;
        }
        if (step.action == CUsartFrameCutter::EAction::DropAll) {
            clear();
            return false;
        }
        auto frame = std::make_shared<SFrameWrapper>();
        frame->interface = tagSInterface{};
        frame->interface.handle = fd;
        frame->channelType = channel;
        frame->setData(m_data + m_parsePos, step.length);
        m_parsePos += step.length;
        const std::size_t remaining = held();
        // The rest moves to the front before the sink runs; of 40 bytes with a 24-byte frame, 16
        // remain at position 0.
        std::memmove(m_data, m_data + m_parsePos, remaining);
        m_parsePos = 0;
        m_writePos = remaining;
        sink(frame);
        if (remaining == 0) {
            return false;
        }
    }
}
