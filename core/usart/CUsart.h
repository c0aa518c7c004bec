#pragma once

// The main board's serial lines: the front panel, the second line (light
// board) and the external RS-232 line.
//
// STAND-IN: no line is opened yet, so every descriptor is -1.
class CUsart {
public:
    static CUsart* getInstance();

    int GetRS232UsartFd();
    int GetRS232UartCOM2Fd();
    int GetExternalUartFd();

    CUsart(const CUsart&) = delete;
    CUsart& operator=(const CUsart&) = delete;

private:
    CUsart() = default;
    ~CUsart() = default;
};
