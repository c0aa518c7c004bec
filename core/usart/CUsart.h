#pragma once

#include <cstdint>

// Parameters of one serial line as reported to the host: the speed as a
// termios speed code, data bits and two further values.
struct tagSUartParam {
    uint32_t speed = 0;
    uint32_t dataBits = 0;
    uint32_t param2 = 0;
    uint32_t param3 = 0;
};

// The main board's serial lines, by index: 0 the front panel, 2 the second
// line (light board), 4 the external RS-232 host line; 1 and 3 are empty.
//
// STAND-IN: no line is opened yet, so every descriptor is -1 and nothing is
// read or written.
class CUsart {
public:
    static CUsart* getInstance();

    void RS232UartInit();
    void UsartInit(uint8_t index, uint32_t speed);
    void SendDataToUart(int fd, uint8_t* data, uint16_t len);
    int GetRS232UsartFd();
    int GetRS232UartCOM2Fd();
    int GetExternalUartFd();
    tagSUartParam GetUartParam(uint8_t index);
    bool UartCmdParsing(int index);

    CUsart(const CUsart&) = delete;
    CUsart& operator=(const CUsart&) = delete;

private:
    CUsart() = default;
    ~CUsart() = default;
};
