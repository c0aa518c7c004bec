#pragma once

#include "platform/fd/UniqueFd.h"
#include "platform/vendor/IVendorStorageNode.h"

#include <string>

// The vendor-storage driver: requests go to the device with ioctl(2).
class CIoctlVendorStorageNode : public IVendorStorageNode {
public:
    explicit CIoctlVendorStorageNode(UniqueFd fd) : m_fd(std::move(fd)) {}

    int request(unsigned long code, Record& record) override;

private:
    UniqueFd m_fd;
};

// Stand-in for the driver on machines without the device. The file holds one
// entry per item: its id (u16, little-endian) followed by its 32 bytes. It
// answers like the driver: a wrong tag or an item never written is a failure.
class CFileVendorStorageNode : public IVendorStorageNode {
public:
    static constexpr std::size_t kItemSize = 32;
    static constexpr std::size_t kEntrySize = 2 + kItemSize;

    explicit CFileVendorStorageNode(UniqueFd fd) : m_fd(std::move(fd)) {}

    int request(unsigned long code, Record& record) override;

private:
    int readItem(Record& record);
    int writeItem(const Record& record);
    // Offset of the entry of `id`, or of the end of the last whole entry when
    // there is none; `found` tells which. -1 when the file cannot be read.
    long long findEntry(std::uint16_t id, bool& found);

    UniqueFd m_fd;
};
