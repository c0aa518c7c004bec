#include "core/usart/CUsart.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CUsart* CUsart::getInstance()
{
    static CUsart instance;
    return &instance;
}

void CUsart::RS232UartInit() {}

void CUsart::UsartInit(uint8_t, uint32_t) {}

void CUsart::SendDataToUart(int fd, uint8_t*, uint16_t len)
{
    spdlog::warn("CUsart stand-in: {} bytes for descriptor {} not sent", len, fd);
}

int CUsart::GetRS232UsartFd()
{
    return -1;
}

int CUsart::GetRS232UartCOM2Fd()
{
    return -1;
}

int CUsart::GetExternalUartFd()
{
    return -1;
}

tagSUartParam CUsart::GetUartParam(uint8_t)
{
    return {};
}

bool CUsart::UartCmdParsing(int)
{
    return false;
}
