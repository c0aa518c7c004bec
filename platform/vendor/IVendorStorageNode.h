#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The system-on-chip's vendor storage as the utilities talk to it: one request
// record at a time, laid out as the kernel driver expects (little-endian):
//   0  u32  tag 0x56524551
//   4  u16  item id
//   6  u16  item length
//   8  ...  item data (2040 bytes)
class IVendorStorageNode {
public:
    static constexpr std::size_t kRecordSize = 2048;
    static constexpr std::size_t kTagOffset = 0;
    static constexpr std::size_t kIdOffset = 4;
    static constexpr std::size_t kLengthOffset = 6;
    static constexpr std::size_t kDataOffset = 8;
    static constexpr std::size_t kDataCapacity = kRecordSize - kDataOffset;
    static constexpr std::uint32_t kTag = 0x56524551;
    static constexpr unsigned long kReadRequest = 0x40047601;
    static constexpr unsigned long kWriteRequest = 0x40047602;

    using Record = std::array<std::uint8_t, kRecordSize>;

    virtual ~IVendorStorageNode() = default;

    // Issues one request; a read fills the record in place as the driver does.
    // Returns 0 on success and -1 on failure, like ioctl(2).
    virtual int request(unsigned long code, Record& record) = 0;

    // The node at /dev/vendor_storage (under VORA_SYS_ROOT). A regular file
    // there, or the file /data/local/vendor_storage (under VORA_ROOT) when the
    // device is missing, stands in for the driver. nullptr when it cannot be opened.
    static std::unique_ptr<IVendorStorageNode> open();
};

inline std::uint16_t vendorRecordU16(const IVendorStorageNode::Record& record, std::size_t offset)
{
    return static_cast<std::uint16_t>(record.at(offset) | (record.at(offset + 1) << 8));
}

inline std::uint32_t vendorRecordU32(const IVendorStorageNode::Record& record, std::size_t offset)
{
    return static_cast<std::uint32_t>(vendorRecordU16(record, offset)) |
           (static_cast<std::uint32_t>(vendorRecordU16(record, offset + 2)) << 16);
}

inline void setVendorRecordU16(IVendorStorageNode::Record& record, std::size_t offset, std::uint16_t value)
{
    record.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    record.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void setVendorRecordU32(IVendorStorageNode::Record& record, std::size_t offset, std::uint32_t value)
{
    setVendorRecordU16(record, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    setVendorRecordU16(record, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
