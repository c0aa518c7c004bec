/*
 * Carries the device channels' hardware and data calls to the process-wide objects that do the
 * work: serial, GPIO, SPI, IIC, parser, relay, data manager and UDP server. Nothing is kept here
 * between calls; the target is looked up each time. Results come back unchanged, and the relay,
 * data manager and UDP server may be absent, in which case the call does nothing.
 */
#include "core/iic/CIIC.h"
#include "core/interface/CDataManager.h"
#include "core/libevent/CLibevent.h"
#include "core/libevent/IDeviceLinks.h"
#include "core/parser/CFtaParser.h"
#include "core/relay/CConnectOtherVoraService.h"
#include "core/spi/CSpi.h"
#include "core/udp/CUdpServer.h"
#include "core/usart/CUsart.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CGpioOpt.h"

int CDeviceLinks::uartFd(int index)
{
    switch (index) {
        case kUartRs232: return CUsart::getInstance()->GetRS232UsartFd();
        case kUartCom2: return CUsart::getInstance()->GetRS232UartCOM2Fd();
        case kUartExternal: return CUsart::getInstance()->GetExternalUartFd();
        // An index outside the three lines gives -1, the same value CDeviceChannels starts its
        // descriptors with.
        default: return -1;
    }
}

bool CDeviceLinks::uartCmdParsing(int index)
{
    return CUsart::getInstance()->UartCmdParsing(index);
}

// The length is 16 bits wide: one call carries at most 65535 bytes, and a caller's 65536 would
// arrive as 0.
void CDeviceLinks::uartWrite(int fd, uint8_t* data, uint16_t length)
{
    CUsart::getInstance()->SendDataToUart(fd, data, length);
}

int CDeviceLinks::gpioSet(int gpio, bool value)
{
    return CGpioOpt::gpioSet(gpio, value);
}

void CDeviceLinks::spiWrite(uint8_t* data, uint16_t length)
{
    CSpi::getInstance()->SendDataToFpga(data, length);
}

bool CDeviceLinks::spiReadAnswer(SFrameWrapper& wrapper)
{
    return CSpi::getInstance()->FpgaExtiInterupthandler(wrapper);
}

int CDeviceLinks::iic7Write(uint8_t deviceAddress, uint8_t* data, int length)
{
    return CIIC7::getInstance()->WriteByte(deviceAddress, data, length);
}

void CDeviceLinks::restartBoardTimeOut(int ms)
{
    CFtaParser::getInstance()->startBoardTimeOutTimer(ms);
}

void CDeviceLinks::relay(const std::shared_ptr<SFrameWrapper>& frame)
{
    // Without a relay service the frame is dropped silently; the caller gets no sign of it.
    if (CConnectOtherVoraService* relay = CLibevent::getInstance()->getConnectOtherVoraService()) {
        relay->SendToOtherVoraService(frame);
    }
}

void CDeviceLinks::input(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (CDataManager* dataManager = CCenterManager::getInstance()->getDataManager()) {
        dataManager->setInputFrame(frame);
    }
}

bool CDeviceLinks::hasDebugPeers()
{
    // The null test comes first, so the peer list is not asked for while there is no server.
    return CLibevent::getInstance()->getUdpServer() != nullptr && !CUdpServer::debugPeers().empty();
}

void CDeviceLinks::debugMirror(const uint8_t* data, int length)
{
    // Tests the server again itself, so it may be called without asking hasDebugPeers first.
    if (CUdpServer* udpServer = CLibevent::getInstance()->getUdpServer()) {
        udpServer->send(data, length);
    }
}
