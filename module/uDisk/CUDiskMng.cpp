#include "module/uDisk/CUDiskMng.h"

#include "module/base/simulator/CStandInRequests.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string>

void CUDiskMng::SetCmdSource(uint16_t sequence, const tagSInterface& from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequence = sequence;
    m_from = from;
}

bool CUDiskMng::store(const std::vector<uint8_t>& block, const char* refusal)
{
    if (block.size() > kCommandBufferSize) {
        spdlog::error("{} : buffer is is less than input msg", refusal);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffer.fill(0);
    std::copy(block.begin(), block.end(), m_buffer.begin());
    return true;
}

bool CUDiskMng::UDiskFileToDevice(const std::vector<uint8_t>& block)
{
    if (block.size() < 4 || !store(block, "UDiskFileToDevice")) {
        return false;
    }
    CStandInRequests::record("CUDiskMng::UDiskFileToDevice operation " + std::to_string(block[3]) + ", fileType " +
                             std::to_string(block[0]) + ", uDisk " + std::to_string(block[1]) + ", fileIdx " +
                             std::to_string(block[2]) + ", " + std::to_string(block.size()) + " bytes");
    return true;
}

bool CUDiskMng::DeviceFileToUDisk(const std::vector<uint8_t>& block)
{
    if (block.size() < 3 || !store(block, "DeviceFileToUDisk")) {
        return false;
    }
    spdlog::info("dev to uDisk start");
    CStandInRequests::record("CUDiskMng::DeviceFileToUDisk operation " + std::to_string(block[0]) + ", uDisk " +
                             std::to_string(block[1]) + ", fileType " + std::to_string(block[2]) + ", " +
                             std::to_string(block.size()) + " bytes");
    return true;
}

uint16_t CUDiskMng::cmdSequence() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

std::vector<uint8_t> CUDiskMng::commandBuffer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_buffer.begin(), m_buffer.end()};
}
