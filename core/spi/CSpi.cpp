#include "core/spi/CSpi.h"

#include "core/interface/SFrameWrapper.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CSpi::CSpi() = default;
CSpi::~CSpi() = default;

void CSpi::SpiInit() {}

void CSpi::EnableCs(uint8_t) {}

bool CSpi::Transfer(int, char*, char*, uint32_t)
{
    return false;
}

void CSpi::SendDataToFpga(uint8_t*, uint16_t len)
{
    spdlog::warn("CSpi stand-in: {} bytes not sent, no SPI link", len);
}

bool CSpi::FpgaExtiInterupthandler(SFrameWrapper&)
{
    return false;
}
