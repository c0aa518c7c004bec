#pragma once

#include <cstdint>
#include <memory>

struct SFrameWrapper;

// Everything the event loop's device channels reach outside the loop itself:
// the serial lines, the GPIO lines of the light board, SPI, I2C bus 7, the
// FPGA-answer parser's board time-out, the peer relay, the frame input path and
// the UDP debug mirror. The loop talks to the real ones (CDeviceLinks); tests
// give it a fake to see which channel a frame took.
class IDeviceLinks {
public:
    // Serial line indexes as CUsart numbers them.
    static constexpr int kUartRs232 = 0;
    static constexpr int kUartCom2 = 2;
    static constexpr int kUartExternal = 4;

    virtual ~IDeviceLinks() = default;

    // Descriptor of a serial line, -1 when it is not open.
    virtual int uartFd(int index) = 0;
    // Reads, frames and dispatches what arrived on a serial line.
    virtual bool uartCmdParsing(int index) = 0;
    virtual void uartWrite(int fd, uint8_t* data, uint16_t length) = 0;
    virtual int gpioSet(int gpio, bool value) = 0;
    virtual void spiWrite(uint8_t* data, uint16_t length) = 0;
    // Reads one FPGA answer after the interrupt; false when there is none.
    virtual bool spiReadAnswer(SFrameWrapper& wrapper) = 0;
    virtual int iic7Write(uint8_t deviceAddress, uint8_t* data, int length) = 0;
    virtual void restartBoardTimeOut(int ms) = 0;
    // Forwards an FPGA answer to the cascaded peer processor.
    virtual void relay(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Hands a received frame to the parsers.
    virtual void input(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Whether any UDP debug peer is registered.
    virtual bool hasDebugPeers() = 0;
    // Copies bytes to the UDP debug peers (when the UDP channel exists).
    virtual void debugMirror(const uint8_t* data, int length) = 0;
};

// The real devices and singletons.
class CDeviceLinks : public IDeviceLinks {
public:
    int uartFd(int index) override;
    bool uartCmdParsing(int index) override;
    void uartWrite(int fd, uint8_t* data, uint16_t length) override;
    int gpioSet(int gpio, bool value) override;
    void spiWrite(uint8_t* data, uint16_t length) override;
    bool spiReadAnswer(SFrameWrapper& wrapper) override;
    int iic7Write(uint8_t deviceAddress, uint8_t* data, int length) override;
    void restartBoardTimeOut(int ms) override;
    void relay(const std::shared_ptr<SFrameWrapper>& frame) override;
    void input(const std::shared_ptr<SFrameWrapper>& frame) override;
    bool hasDebugPeers() override;
    void debugMirror(const uint8_t* data, int length) override;
};
