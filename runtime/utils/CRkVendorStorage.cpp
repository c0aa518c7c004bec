/*
 * Exchanges one fixed-size item with the vendor storage through a node opened for that call.
 * Reading and writing take the same path: open the node, build a record with tag, id and length,
 * issue one request, log the result and reduce the driver's return value to 0 or -1. On a read the
 * same record also receives the answer.
 */
#include "runtime/utils/CRkVendorStorage.h"

#include "platform/vendor/IVendorStorageNode.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace {

IVendorStorageNode::Record makeRequest(EVendorType item)
{
    // The zeroed data area is what makes a short or null source in writeVendorStorage end in zero
    // bytes.
    IVendorStorageNode::Record record{};
    setVendorRecordU32(record, IVendorStorageNode::kTagOffset, IVendorStorageNode::kTag);
    setVendorRecordU16(record, IVendorStorageNode::kIdOffset, static_cast<std::uint16_t>(item));
    setVendorRecordU16(record, IVendorStorageNode::kLengthOffset,
                       static_cast<std::uint16_t>(CRkVendorStorage::kItemLength));
    return record;
}

std::unique_ptr<IVendorStorageNode> openNode()
{
    auto node = IVendorStorageNode::open();
    if (!node) {
        spdlog::error("open /dev/vendor_storage error");
    }
    return node;
}

}  // namespace

int CRkVendorStorage::readVendorStorage(EVendorType item, std::uint8_t* dst, std::size_t len)
{
    auto node = openNode();
    if (!node) {
        return -1;
    }
    IVendorStorageNode::Record record = makeRequest(item);
    // Comes after the open check, so `dst` keeps its old contents when the node cannot be opened.
    if (dst != nullptr && len > 0) {
        std::memset(dst, 0, len);
    }
    const int ret = node->request(IVendorStorageNode::kReadRequest, record);
    // A failed read leaves `dst` cleared; the driver's answer length is trusted
    // only as far as the record reaches.
    if (ret >= 0 && dst != nullptr) {
        const std::size_t answered = std::min<std::size_t>(vendorRecordU16(record, IVendorStorageNode::kLengthOffset),
                                                           IVendorStorageNode::kDataCapacity);
        // The smaller of answer and buffer wins: 4 bytes answered for `len` 32 leave bytes 4 to 31
        // zero, while 32 answered for `len` 2 copy only 2.
        std::memcpy(dst, record.data() + IVendorStorageNode::kDataOffset, std::min(answered, len));
    }
    spdlog::info("tarvik 1 CRkVendorStorage::readVendorStorage ret {} {} {}", ret,
                 int{record[IVendorStorageNode::kDataOffset]}, int{record[IVendorStorageNode::kDataOffset + 1]});
    return ret < 0 ? -1 : 0;
}

int CRkVendorStorage::writeVendorStorage(EVendorType item, const std::uint8_t* src, std::size_t len)
{
    auto node = openNode();
    if (!node) {
        return -1;
    }
    IVendorStorageNode::Record record = makeRequest(item);
    if (src != nullptr) {
        std::memcpy(record.data() + IVendorStorageNode::kDataOffset, src, std::min(len, kItemLength));
    }
    const int ret = node->request(IVendorStorageNode::kWriteRequest, record);
    spdlog::info("tarvik 1 CRkVendorStorage::writeVendorStorage ret {} {} {}", ret,
                 int{record[IVendorStorageNode::kDataOffset]}, int{record[IVendorStorageNode::kDataOffset + 1]});
    return ret < 0 ? -1 : 0;
}
