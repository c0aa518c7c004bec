#pragma once

#include "core/usart/CUsartBuff.h"
#include "core/usart/tagSUartParam.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CLogThrottle;

// The main board's serial lines, by index: 0 the front panel, 2 the second
// line (light board), 4 the external RS-232 host line; 1 and 3 are empty.
// The first getInstance() opens the lines; they stay open for the whole run.
// Reads and cutting run on the event-loop thread only; the frames cut are
// handled where the line task poster puts them (the host-frame thread, one
// queue per line, in turn with the host connections), so the loop never waits
// for the parser or a command handler. Writes come from the output threads,
// one write call per frame.
class CUsart {
public:
    // Queues the work of line `line` (its index) elsewhere; false when that
    // place takes no work (host commands stopped).
    using LineTaskPoster = std::function<bool(unsigned line, std::function<void()> task)>;

    // Bytes of one line's frames waiting to be handled; a line that sends
    // faster than its frames are handled loses the frames beyond it (a serial
    // line has no flow control to hold it back). At 115200 baud, six seconds
    // of a line that never pauses.
    static constexpr std::size_t kMaxQueuedLineBytes = 64 * 1024;

    static CUsart* getInstance();

    // Set by the composition root at start-up. Without a poster (a program or
    // test without the host channel) frames are handled on the reading thread.
    static void setLineTaskPoster(LineTaskPoster poster);

    void RS232UartInit();
    // Opens and configures the line of `index` (a line opened before is closed
    // first); indexes above 4 are ignored.
    void UsartInit(uint8_t index, uint32_t speed);
    void SendDataToUart(int fd, uint8_t* data, uint16_t len);
    int GetRS232UsartFd();
    int GetRS232UartCOM2Fd();
    int GetExternalUartFd();
    tagSUartParam GetUartParam(uint8_t index);
    // Reads what the line has and hands every complete frame on to the data
    // manager, through the line task poster when there is one. false after a frame left the buffer empty, after the
    // buffer was thrown away, or when the index names no open line; true while bytes wait.
    bool UartCmdParsing(int index);

    // The receive buffer of the index, created on first use and kept for the run.
    CUsartBuff& getUsartBuff(int index);

    CUsart(const CUsart&) = delete;
    CUsart& operator=(const CUsart&) = delete;

private:
    CUsart();
    ~CUsart();

    static constexpr std::size_t kLineCount = 5;

    // Hands one frame of line `index` to the poster, or handles it here.
    void dispatch(int index, const std::shared_ptr<SFrameWrapper>& frame);

    struct SLine {
        std::string device;  // empty for the unused indexes
        EFrameChannelType inputChannel;
        tagSUartParam param;
    };

    std::array<SLine, kLineCount> m_lines;
    // 0 before opening, -1 when the open failed. Read by the output threads.
    std::array<std::atomic<int>, kLineCount> m_fds{};
    std::map<int, std::unique_ptr<CUsartBuff>> m_buffers;
    // Bytes of each line's frames handed to the poster and not yet handled.
    std::array<std::atomic<std::size_t>, kLineCount> m_queuedBytes{};
    std::unique_ptr<CLogThrottle> m_dropLog;
};
