/*
 * Connects the device side of the board, the FPGA over SPI or a raw link and three serial lines,
 * to a libevent loop. The create methods register events with this object as their argument. When
 * one fires, FPGA answers become frames that go to the relay and to the parsers, while serial
 * input is left to the device links. Outgoing frames take the reverse way, chosen by their channel
 * type or serial slot. The links and the raw link are swapped whole, and each user works on its
 * own shared pointer, so a swap does not pull them away in mid call.
 */
#include "core/libevent/CDeviceChannels.h"

#include "core/libevent/CallbackGuard.h"
#include "core/libevent/IDeviceLinks.h"
#include "platform/rawlink/IRawLink.h"

#include <event2/event.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {
// Bytes 0-13 of the header towards the FPGAs; the answers carry the two
// addresses the other way round.
constexpr uint8_t kFpgaMac[6] = {0x30, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr uint8_t kBoardMac[6] = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr uint8_t kFpgaEtherType[2] = {0x0A, 0x00};

// The header followed by the frame bytes, as the UDP debug peers get FPGA traffic.
std::vector<uint8_t> withHeader(const uint8_t* destination, const uint8_t* source, const uint8_t* data,
                                std::size_t length)
{
    // Destination in bytes 0-5, source in 6-11, type in 12-13. With null data the result keeps its
    // full size, and the part after the header stays zero.
    std::array<uint8_t, CDeviceChannels::kRawHeaderSize> header{};
    std::copy_n(destination, 6, header.begin());
    std::copy_n(source, 6, header.begin() + 6);
    std::copy_n(kFpgaEtherType, 2, header.begin() + 12);
    std::vector<uint8_t> copy(header.size() + length);
    std::copy(header.begin(), header.end(), copy.begin());
    if (data != nullptr) {
        std::copy_n(data, length, copy.begin() + std::ptrdiff_t(header.size()));
    }
    return copy;
}

// FPGA commands sent so often that logging each would drown the log.
bool isQuietFpgaCommand(uint8_t command)
{
    return command == 0x00 || command == 0x09 || command == 0x65 || command == 0xCC;
}

// Bodies of event callbacks and of the relay thread run through here, because an exception must
// not unwind into libevent's C code or leave a thread function, which would end the process.
template <typename Function>
void guarded(const char* name, Function&& function)
{
    libeventGuard::guarded("CLibevent", name, std::forward<Function>(function));
}
}  // namespace

bool tagSUART2_SET_PINS::rkPinUART2Write() const
{
    CDeviceLinks links;
    return rkPinUART2Write(links);
}

// Any nonzero pin value drives its GPIO high. The result is true whatever the pins do, so it says
// nothing about the hardware.
bool tagSUART2_SET_PINS::rkPinUART2Write(IDeviceLinks& links) const
{
    links.gpioSet(151, pin151 != 0);
    links.gpioSet(153, pin153 != 0);
    links.gpioSet(155, pin155 != 0);
    return true;
}

CDeviceChannels::CDeviceChannels(std::shared_ptr<IDeviceLinks> links) : m_deviceLinks(std::move(links)) {}

// The event base must still exist at this point, since freeing an event also removes it from its
// base.
CDeviceChannels::~CDeviceChannels()
{
    release();
}

// Returns the previous links so that a caller can put them back. A callback already running
// finishes on the links it fetched.
std::shared_ptr<IDeviceLinks> CDeviceChannels::setDeviceLinks(std::shared_ptr<IDeviceLinks> links)
{
    return m_deviceLinks.exchange(std::move(links));
}

// Libevent runs the callback from its loop and not inside the signal handler, which is why the
// handler may allocate, lock and log. The event is persistent and stays armed after each SIGIO. On
// failure the pointer ends up null, so release has nothing to free.
void CDeviceChannels::createSPISignal(event_base* base)
{
    m_spiSignalEvent = evsignal_new(base, SIGIO, spiSignalCallBack, this);
    if (m_spiSignalEvent == nullptr || event_add(m_spiSignalEvent, nullptr) < 0) {
        spdlog::error("Could not create/add a spi fpga signal event !\n");
        if (m_spiSignalEvent != nullptr) {
            event_free(m_spiSignalEvent);
            m_spiSignalEvent = nullptr;
        }
    }
}

void CDeviceChannels::spiSignalCallBack(int, short, void* arg)
{
    guarded("spiSignalCallBack", [arg] { static_cast<CDeviceChannels*>(arg)->onSpiSignal(); });
}

// Reads one answer per signal, then serves three takers in order: the debug peers, the relay on
// its own thread, and the parsers here.
void CDeviceChannels::onSpiSignal()
{
    spdlog::debug("SPISignalCallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    auto wrapper = std::make_shared<SFrameWrapper>();
    if (!links->spiReadAnswer(*wrapper)) {
        return;
    }
    // SPI answers carry no link header, so one is made up with the board as destination, the way a
    // LAN answer arrives. The check saves the copy when nobody listens.
    if (links->hasDebugPeers()) {
        const auto copy = withHeader(kBoardMac, kFpgaMac, wrapper->data.get(), wrapper->bufferSize);
        links->debugMirror(copy.data(), static_cast<int>(copy.size()));
    }
    // The relay may wait on the network; the main thread must not. It gets a
    // copy of its own: the parsers run on meanwhile and their handlers may
    // rewrite the answer in place (0xee puts the device-wide port index in).
    auto relayed = std::make_shared<SFrameWrapper>();
    relayed->setData(wrapper->data.get(), wrapper->bufferSize);
    relayed->channelType = wrapper->channelType;
    relayed->interface = wrapper->interface;
    // The thread is detached and may outlive this object, so it captures the two shared pointers
    // by value and not this.
    std::thread([links, relayed] { guarded("relay", [&] { links->relay(relayed); }); }).detach();
    links->input(wrapper);
}

// The position in the two tables is the slot: 0 for RS232, 1 for COM2, 2 for the external line.
// sendToUart uses the same numbers, so the order here and there must change together.
void CDeviceChannels::createUart(event_base* base)
{
    static constexpr int kIndexes[3] = {IDeviceLinks::kUartRs232, IDeviceLinks::kUartCom2, IDeviceLinks::kUartExternal};
    static constexpr event_callback_fn kCallbacks[3] = {uartCallBack, uartCOM2CallBack, externalUart4CallBack};
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const int fd = links->uartFd(kIndexes[slot]);
        // Stored even when negative, since a negative descriptor is what makes sendToUart drop
        // frames for a closed line.
        m_uartFd[slot] = fd;
        if (fd < 0) {
            spdlog::info("CLibevent serial line {} is not open", kIndexes[slot]);
            continue;
        }
        // Without EV_PERSIST the line would be read once and then no longer watched.
        m_uartEvent[slot] = event_new(base, fd, EV_READ | EV_PERSIST, kCallbacks[slot], this);
        if (m_uartEvent[slot] == nullptr || event_add(m_uartEvent[slot], nullptr) < 0) {
            spdlog::error("CLibevent could not watch serial line {}", kIndexes[slot]);
        }
    }
}

// The three serial callbacks differ only in the line index they pass on. The event is level
// triggered, so it fires again for as long as input is left unread on the descriptor.
void CDeviceChannels::uartCallBack(int, short, void* arg)
{
    spdlog::debug("UartCallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("uartCallBack",
            [arg] { static_cast<CDeviceChannels*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartRs232); });
}

void CDeviceChannels::uartCOM2CallBack(int, short, void* arg)
{
    spdlog::debug("UartCOM2CallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("uartCOM2CallBack",
            [arg] { static_cast<CDeviceChannels*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartCom2); });
}

void CDeviceChannels::externalUart4CallBack(int, short, void* arg)
{
    spdlog::debug("ExternalUart4CallBack thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    guarded("externalUart4CallBack",
            [arg] { static_cast<CDeviceChannels*>(arg)->deviceLinks()->uartCmdParsing(IDeviceLinks::kUartExternal); });
}

// Opens the link and returns its descriptor for the event loop, or -1 on failure, in which case a
// link stored earlier stays in place. The descriptor remains owned by the link and must not be
// closed by the caller.
int CDeviceChannels::createRawSocket(const std::string& interfaceName)
{
    IRawLink::OpenResult result;
    std::shared_ptr<IRawLink> link = IRawLink::open(interfaceName, &result);
    if (link == nullptr) {
        switch (result.error) {
            case IRawLink::EOpenError::NoInterfaceIndex:
                spdlog::info("if_nametoindex() failed to obtain interface index");
                break;
            case IRawLink::EOpenError::Bind:
                spdlog::error("Raw bind error:{}, {}\n", std::strerror(result.errorNumber), result.errorNumber);
                break;
            default: spdlog::error("create raw socket error\n"); break;
        }
        return -1;
    }
    spdlog::info("raw socket getopt SO_SNDBUF : {}", link->sendBufferSize());
    spdlog::info("CLibevent FPGA link: {}", link->describe());
    // Has to be read before the link is moved from in the next step.
    const int fd = link->fd();
    m_rawLink.exchange(std::move(link));
    return fd;
}

void CDeviceChannels::createRaw(event_base* base)
{
    const int fd = createRawSocket(kFpgaInterface);
    if (fd >= 0) {
        m_rawEvent = event_new(base, fd, EV_READ | EV_PERSIST, rawReadCallback, this);
        if (m_rawEvent == nullptr || event_add(m_rawEvent, nullptr) < 0) {
            spdlog::error("CLibevent could not watch the FPGA link");
        }
    }
    // Built even when the link did not open. Bytes 6-11, the board's own address, also serve
    // onRawRead as the filter for incoming frames.
    taSRawContextMac header{};
    std::memcpy(header.data(), kFpgaMac, 6);
    std::memcpy(header.data() + 6, kBoardMac, 6);
    std::memcpy(header.data() + 12, kFpgaEtherType, 2);
    m_rawContextMac = header;
}

// False before createRaw and after release, when no link is stored.
bool CDeviceChannels::isRawLinkUp() const
{
    const std::shared_ptr<IRawLink> link = rawLink();
    return link != nullptr && link->isUp();
}

void CDeviceChannels::getRawSocketRkMac(taSRawContextMac& header) const
{
    header = m_rawContextMac;
}

void CDeviceChannels::rawReadCallback(int fd, short, void* arg)
{
    guarded("rawReadCallback", [fd, arg] { static_cast<CDeviceChannels*>(arg)->onRawRead(fd); });
}

// Takes one frame off the link, filters it by destination and passes its payload on without the
// link header.
void CDeviceChannels::onRawRead(int fd)
{
    spdlog::debug("rawReadCallback thread id : {}\n", static_cast<unsigned long>(pthread_self()));
    const std::shared_ptr<IRawLink> link = rawLink();
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    if (link == nullptr) {
        return;
    }
    uint8_t peer[IRawLink::kPeerAddressSize] = {};
    const ssize_t received = link->receive(m_rawReceiveBuffer.data(), m_rawReceiveBuffer.size(), peer);
    // Saved at once, because the calls that follow may overwrite errno.
    const int error = errno;
    // Comes before the address filter, so the debug peers also see frames meant for others.
    if (received > 0) {
        links->debugMirror(m_rawReceiveBuffer.data(), static_cast<int>(received));
    }
    if (received <= 0) {
        spdlog::error("rawReadCallback error:{},{}\n", std::strerror(error), error);
        return;
    }
    spdlog::debug("rawReadCallback rcv: len={}", received);
    // Bytes 0-5 of an arriving frame are its destination and are compared with bytes 6-11 of the
    // outgoing header. A frame no longer than the header has no payload and is dropped too.
    const auto length = static_cast<std::size_t>(received);
    // Only answers addressed to this board; everything else on the wire is not ours.
    if (length <= kRawHeaderSize || std::memcmp(m_rawReceiveBuffer.data(), m_rawContextMac.data() + 6, 6) != 0) {
        return;
    }
    auto wrapper = std::make_shared<SFrameWrapper>();
    wrapper->setData(m_rawReceiveBuffer.data() + kRawHeaderSize, length - kRawHeaderSize);
    wrapper->interface.handle = fd;
    // peerAddress holds 16 bytes, so kPeerAddressSize must not grow beyond that.
    std::memcpy(wrapper->interface.peerAddress, peer, sizeof(peer));
    wrapper->channelType = FrameChannelType_FTA_LAN;
    // The relay comes before the parsers because their handlers may rewrite the answer in place.
    links->relay(wrapper);
    // Reached only by answers that passed the filter, so foreign traffic does not extend the board
    // timeout.
    links->restartBoardTimeOut(kBoardTimeOutMs);
    links->input(wrapper);
}

// Can run more than once, as the destructor calls it again: each pointer is nulled after it is
// freed.
void CDeviceChannels::release()
{
    if (m_spiSignalEvent != nullptr) {
        event_free(m_spiSignalEvent);
        m_spiSignalEvent = nullptr;
    }
    for (std::size_t slot = 0; slot < m_uartEvent.size(); ++slot) {
        // The descriptors belong to CUsart, which closes them.
        if (m_uartEvent[slot] != nullptr) {
            event_free(m_uartEvent[slot]);
            m_uartEvent[slot] = nullptr;
        }
        // From here on sendToUart drops frames for this slot.
        m_uartFd[slot] = -1;
    }
    if (m_rawEvent != nullptr) {
        event_free(m_rawEvent);
        m_rawEvent = nullptr;
    }
    // Comes after the event is freed, so the loop no longer watches a descriptor that is about to
    // close. A sender still holding the link keeps it open until its call ends.
    m_rawLink.exchange(nullptr);
}

void CDeviceChannels::sendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    sendFpgaFrame(frame, true, true);
}

// Unlike sendDataToFPGA it logs the whole frame instead of the command, and does not mirror SPI
// traffic to the debug peers.
void CDeviceChannels::execSendDataToFPGA(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::debug("CLibevent/sendDataToFPGA {}", frame->toString());
    sendFpgaFrame(frame, false, false);
}

// LAN frames go out byte for byte, so they must already start with the link header. SPI frames go
// without one and get it only in the mirrored copy. A frame of any other channel type is not sent.
void CDeviceChannels::sendFpgaFrame(const std::shared_ptr<SFrameWrapper>& frame, bool logCommand, bool mirrorSpi)
{
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    const uint8_t* data = frame->data.get();
    const std::size_t length = frame->bufferSize;
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    if (frame->channelType == FrameChannelType_ATF_LAN) {
        // Checked before the mirror, so the debug peers do not see a held-back frame. SPI frames
        // ignore this switch.
        if (frame->sendEnable == 0) {
            return;
        }
        links->debugMirror(data, static_cast<int>(length));
        // The length test also covers the reads of bytes 46 to 48 below.
        if (logCommand && length > 48 && !isQuietFpgaCommand(data[48])) {
            // Little-endian length at bytes 46 and 47, plus the 48 bytes before the command: 0x10
            // and 0x01 give 272, logged as 320.
            const unsigned declared = unsigned(data[46] | (data[47] << 8)) + 48;
            spdlog::debug("{}::{}, cmdType=0x{:02x}, frameLen={}", m_className, "sendDataToFPGA", data[48], declared);
        }
        const std::shared_ptr<IRawLink> link = rawLink();
        // With no link, errno is set by hand so that the message below reports a bad descriptor
        // and not a leftover error.
        const ssize_t sent = link != nullptr ? link->send(data, length) : (errno = EBADF, -1);
        if (sent < 0) {
            spdlog::error("rawsocket sendto failed: {}", std::strerror(errno));
        }
        return;
    }
    if (frame->channelType == FrameChannelType_ATF_SPI) {
        spdlog::debug("sendDataToFPGA size = {} FrameChannelType_ATF_SPI", length);
        // The SPI transfer counts in 16 bits; a longer frame would be cut.
        if (length > 0xFFFF) {
            spdlog::error("sendDataToFPGA SPI frame of {} bytes is too long, not sent", length);
            return;
        }
        // The cast loses nothing here: 65535 bytes still pass the check above, 65536 do not.
        links->spiWrite(frame->data.get(), static_cast<uint16_t>(length));
        if (mirrorSpi && links->hasDebugPeers()) {
            const auto copy = withHeader(kFpgaMac, kBoardMac, data, length);
            links->debugMirror(copy.data(), static_cast<int>(copy.size()));
        }
    }
}

// Sends bytes as they are, without mirror or send switch, so they must include the link header.
// Testing the sign first matters, as a negative length would turn into a huge size.
void CDeviceChannels::sendDataToFPGA(char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return;
    }
    const std::shared_ptr<IRawLink> link = rawLink();
    const ssize_t sent = link != nullptr ? link->send(reinterpret_cast<const uint8_t*>(bytes), std::size_t(length))
                                         : (errno = EBADF, -1);
    if (sent < 0) {
        spdlog::error("{} failed, {} ", "sendDataToFPGA", std::strerror(errno));
    }
}

// Callers must pass a non-null frame and a slot from 0 to 2; neither is checked here. The frame is
// sent only if its handle equals the descriptor now stored for the slot, so one addressed to
// another or closed line is dropped without a log entry.
void CDeviceChannels::sendToUart(const std::shared_ptr<SFrameWrapper>& frame, int uartSlot, bool lightBoardPins)
{
    // Loaded once, so the check and the write use the same descriptor even if release resets the
    // slot meanwhile.
    const int fd = m_uartFd[std::size_t(uartSlot)].load();
    if (fd < 0 || frame->interface.handle != fd || frame->data == nullptr) {
        return;
    }
    // The serial write counts in 16 bits; a longer frame would be cut.
    if (frame->bufferSize > 0xFFFF) {
        spdlog::error("CLibevent serial frame of {} bytes is too long, not sent", frame->bufferSize);
        return;
    }
    const std::shared_ptr<IDeviceLinks> links = deviceLinks();
    // The pins are set from the defaults of the struct before the first byte is written.
    if (lightBoardPins) {
        tagSUART2_SET_PINS{}.rkPinUART2Write(*links);
    }
    links->uartWrite(fd, frame->data.get(), static_cast<uint16_t>(frame->bufferSize));
}

// Slot 0 is the RS232 line.
void CDeviceChannels::sendDataToFrontPanel(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::debug("CLibevent/sendDataToFrontPanel {}", frame->toString());
    sendToUart(frame, 0, false);
}

// Slot 1 is the COM2 line, the only one whose pins are set before a write.
void CDeviceChannels::sendDataToLightBoard(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::error("CLibevent/sendDataToLightBoard {}", frame->toString());
    sendToUart(frame, 1, true);
}

// Slot 2 is the external line.
void CDeviceChannels::sendDataToExternal(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    spdlog::error("CLibevent/sendDataToExternal {}", frame->toString());
    sendToUart(frame, 2, false);
}

// Sends the frame in one write with the prefix byte in front: 4 bytes of data become 5 on the bus.
// Frames of another channel type are ignored.
void CDeviceChannels::sendDataToIIC7(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame == nullptr) {
        return;
    }
    if (frame->channelType != FrameChannelType_IIC7 || frame->data == nullptr) {
        return;
    }
    std::vector<uint8_t> buffer(frame->bufferSize + 1);
    buffer[0] = kIIC7Prefix;
    std::memcpy(buffer.data() + 1, frame->data.get(), frame->bufferSize);
    spdlog::info("CDeviceChannels::sendDataToIIC 0x48 size = {}", frame->bufferSize);
    deviceLinks()->iic7Write(kIIC7Address, buffer.data(), static_cast<int>(buffer.size()));
}
