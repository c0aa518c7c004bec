#pragma once

#include "core/interface/SFrameWrapper.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct event;
struct event_base;
class IDeviceLinks;
class IRawLink;

// The 32-byte Ethernet header that starts every FPGA frame on the raw link:
// destination 30:22:33:44:55:66 (the FPGA side), source 40:22:33:44:55:66
// (this board), type 0x0A00, 18 reserved zero bytes.
using taSRawContextMac = std::array<uint8_t, 32>;

// Levels of the light board's UART pins, written to GPIO 151, 153 and 155 (in
// this order) before each send on the shared COM2 line.
struct tagSUART2_SET_PINS {
    uint8_t pin151 = 0;
    uint8_t pin153 = 0;
    uint8_t pin155 = 1;

    // Always true: a pin that cannot be set is logged by the GPIO layer.
    bool rkPinUART2Write() const;
    bool rkPinUART2Write(IDeviceLinks& links) const;
};

// The links inside the chassis: the FPGA interrupt (SIGIO) with its SPI read,
// the three serial lines and the raw Ethernet link to the FPGAs. Their read
// events run on the event loop; a serial line's frames are only read and cut
// there, and handled on the host-frame thread (see CUsart). The senders run on
// any thread, one datagram or one write per call.
class CDeviceChannels {
public:
    static constexpr std::size_t kRawHeaderSize = 32;
    static constexpr std::size_t kRawFrameMax = 3456;
    static constexpr const char* kFpgaInterface = "eth2";
    static constexpr int kBoardTimeOutMs = 5000;
    static constexpr uint8_t kIIC7Address = 0x48;
    static constexpr uint8_t kIIC7Prefix = 0x06;

    explicit CDeviceChannels(std::shared_ptr<IDeviceLinks> links);
    ~CDeviceChannels();
    CDeviceChannels(const CDeviceChannels&) = delete;
    CDeviceChannels& operator=(const CDeviceChannels&) = delete;

    // Each may be called again after release (tests drive them on an event
    // base of their own).
    void createSPISignal(event_base* base);
    void createUart(event_base* base);
    void createRaw(event_base* base);
    // Opens the raw FPGA link on the interface; its descriptor or -1.
    int createRawSocket(const std::string& interfaceName);
    // Frees the events, closes the raw link and forgets the serial
    // descriptors (they belong to CUsart).
    void release();

    void sendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame);
    void execSendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame);
    // Bytes that already start with the 32-byte header, as given.
    void sendDataToFPGA(char* bytes, int length);
    void sendDataToFrontPanel(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToLightBoard(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToExternal(const std::shared_ptr<SFrameWrapper>& frame);
    void sendDataToIIC7(const std::shared_ptr<SFrameWrapper>& frame);

    // Whether the raw FPGA link is open and up (see IRawLink::isUp).
    bool isRawLinkUp() const;

    // Copies the header template of FPGA frames (zero until createRaw).
    void getRawSocketRkMac(taSRawContextMac& header) const;

    // Puts other device links in place (tests); answers the previous ones.
    std::shared_ptr<IDeviceLinks> setDeviceLinks(std::shared_ptr<IDeviceLinks> links);

private:
    static void spiSignalCallBack(int signal, short events, void* arg);
    static void uartCallBack(int fd, short events, void* arg);
    static void uartCOM2CallBack(int fd, short events, void* arg);
    static void externalUart4CallBack(int fd, short events, void* arg);
    static void rawReadCallback(int fd, short events, void* arg);

    void onSpiSignal();
    void onRawRead(int fd);
    void sendFpgaFrame(const std::shared_ptr<SFrameWrapper>& frame, bool logCommand, bool mirrorSpi);
    // One serial write when the frame names the line's descriptor.
    void sendToUart(const std::shared_ptr<SFrameWrapper>& frame, int uartSlot, bool lightBoardPins);
    std::shared_ptr<IDeviceLinks> deviceLinks() const { return m_deviceLinks.load(); }
    std::shared_ptr<IRawLink> rawLink() const { return m_rawLink.load(); }

    // A shared pointer that the loop replaces while other threads take copies of it. Not
    // std::atomic<std::shared_ptr>: the one of GCC 12's library releases its internal lock in
    // load() with relaxed order, so a replacement on another thread races with the pointer read.
    template <class T>
    class CSharedSlot {
    public:
        explicit CSharedSlot(std::shared_ptr<T> value = nullptr) : m_value(std::move(value)) {}
        std::shared_ptr<T> load() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_value;
        }
        std::shared_ptr<T> exchange(std::shared_ptr<T> value)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_value.swap(value);
            return value;
        }

    private:
        mutable std::mutex m_mutex;
        std::shared_ptr<T> m_value;
    };

    // FPGA Ethernet link. Senders on other threads take their own reference,
    // so closing the link never pulls it from under a send.
    CSharedSlot<IRawLink> m_rawLink;
    struct event* m_rawEvent = nullptr;
    taSRawContextMac m_rawContextMac{};
    std::array<uint8_t, kRawFrameMax> m_rawReceiveBuffer{};
    struct event* m_spiSignalEvent = nullptr;
    // RS232 (front panel), COM2 (light board), external; read by the senders.
    std::array<std::atomic<int>, 3> m_uartFd{-1, -1, -1};
    std::array<struct event*, 3> m_uartEvent{};
    CSharedSlot<IDeviceLinks> m_deviceLinks;
    // Log lines name the event loop, whose part these links are.
    const std::string m_className = "CLibevent";
};
