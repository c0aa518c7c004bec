#pragma once

#include "core/usart/CUsartBuff.h"
#include "core/usart/tagSUartParam.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The main board's serial lines, by index: 0 the front panel, 2 the second
// line (light board), 4 the external RS-232 host line; 1 and 3 are empty.
// The first getInstance() opens the lines; they stay open for the whole run.
// Reads and parsing run on the event-loop thread only; writes come from the
// output threads, one write call per frame.
class CUsart {
public:
    static CUsart* getInstance();

    void RS232UartInit();
    // Opens and configures the line of `index` (a line opened before is closed
    // first); indexes above 4 are ignored.
    void UsartInit(uint8_t index, uint32_t speed);
    void SendDataToUart(int fd, uint8_t* data, uint16_t len);
    int GetRS232UsartFd();
    int GetRS232UartCOM2Fd();
    int GetExternalUartFd();
    tagSUartParam GetUartParam(uint8_t index);
    // Reads what the line has and hands every complete frame to the data
    // manager. false after a frame left the buffer empty, after the buffer was
    // thrown away, or when the index names no open line; true while bytes wait.
    bool UartCmdParsing(int index);

    // The receive buffer of the index, created on first use and kept for the run.
    CUsartBuff& getUsartBuff(int index);

    CUsart(const CUsart&) = delete;
    CUsart& operator=(const CUsart&) = delete;

private:
    CUsart();
    ~CUsart();

    static constexpr std::size_t kLineCount = 5;

    struct SLine {
        std::string device;  // empty for the unused indexes
        EFrameChannelType inputChannel;
        tagSUartParam param;
    };

    std::array<SLine, kLineCount> m_lines;
    // 0 before opening, -1 when the open failed. Read by the output threads.
    std::array<std::atomic<int>, kLineCount> m_fds{};
    std::map<int, std::unique_ptr<CUsartBuff>> m_buffers;
};
