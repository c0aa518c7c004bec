#include "core/usart/CUsart.h"

// Stand-in: see the header.
CUsart* CUsart::getInstance()
{
    static CUsart instance;
    return &instance;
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
