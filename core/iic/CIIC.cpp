#include "core/iic/CIIC.h"

#include <spdlog/spdlog.h>

// Stand-in: see the header.
CIICBase::CIICBase(const std::string& path) : m_path(path) {}

CIICBase::~CIICBase() = default;

int CIICBase::ReadByte(uint8_t, uint8_t, uint8_t*, int)
{
    return -1;
}

int CIICBase::WriteByte(uint8_t devAddr, uint8_t*, int len)
{
    spdlog::warn("CIICBase stand-in: {} bytes for 0x{:02x} on {} not sent", len, devAddr, m_path);
    return -1;
}

CIIC::CIIC() : CIICBase("/dev/i2c-2") {}

CIIC7::CIIC7() : CIICBase("/dev/i2c-7") {}
