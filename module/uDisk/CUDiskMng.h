#pragma once

#include "core/interface/SFrameWrapper.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// STAND-IN until the USB-disk manager lands: the object the device model owns. It keeps the last
// requester and the last request block in its one command buffer, refusing a block the buffer
// cannot hold, and records each accepted request in CStandInRequests where the manager will notify
// its disk observers (list, upgrade, import, export). Its detection thread is started later by the
// event loop; until the manager lands there is nothing to detect. Replaced in place by the class
// of the same name.
class CUDiskMng {
public:
    static constexpr std::size_t kCommandBufferSize = 2048;

    CUDiskMng() = default;
    ~CUDiskMng() = default;
    CUDiskMng(const CUDiskMng&) = delete;
    CUDiskMng& operator=(const CUDiskMng&) = delete;

    // The host that the disk services report to; the next request replaces it.
    void SetCmdSource(uint16_t sequence, const tagSInterface& from);
    // A transfer from a disk to the device; the operation is block byte 3. False when refused.
    bool UDiskFileToDevice(const std::vector<uint8_t>& block);
    // A transfer from the device to a disk; the operation is block byte 0. False when refused.
    bool DeviceFileToUDisk(const std::vector<uint8_t>& block);

    uint16_t cmdSequence() const;
    std::vector<uint8_t> commandBuffer() const;

private:
    bool store(const std::vector<uint8_t>& block, const char* refusal);

    mutable std::mutex m_mutex;
    uint16_t m_sequence = 0;
    tagSInterface m_from{};
    std::array<uint8_t, kCommandBufferSize> m_buffer{};
};
