/*
 * Opens either the vendor storage device or a file that imitates it, and serves one record at a
 * time. open() chooses by what it finds at the device path: a regular file or a missing device
 * leads to the file node, anything else to the ioctl node. The file node checks the tag, locks the
 * file, then finds the item's entry by scanning from the start. Each node owns its descriptor
 * through UniqueFd.
 */
#include "platform/vendor/CVendorStorageNodes.h"

#include "platform/CPlatformPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

// Holds an advisory lock for the length of one request: the tools daemon uses
// the same stand-in file.
class CFileLock {
public:
    // LOCK_EX waits for other holders to let go. m_locked keeps the destructor from releasing a
    // lock that was not obtained.
    explicit CFileLock(int fd) : m_fd(fd), m_locked(::flock(fd, LOCK_EX) == 0) {}
    ~CFileLock()
    {
        if (m_locked) {
            ::flock(m_fd, LOCK_UN);
        }
    }
    // A copy would release the lock as soon as the first of the two objects died.
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

private:
    int m_fd;
    bool m_locked;
};

// pread may return fewer bytes than asked, so this loops until size reaches 0. An interrupted call
// is retried; end of file is a failure, so true means the whole buffer was filled.
bool readFully(int fd, std::uint8_t* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Same loop for pwrite: if 20 of 34 bytes go out, the next round writes 14 at offset + 20. After
// false, part of the data may already be in the file.
bool writeFully(int fd, const std::uint8_t* data, std::size_t size, off_t offset)
{
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

std::unique_ptr<IVendorStorageNode> IVendorStorageNode::open()
{
    const std::string device = CPlatformPaths::sysPath("/dev/vendor_storage");
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        UniqueFd fd(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd) {
            return nullptr;
        }
        if (S_ISREG(info.st_mode)) {
            return std::make_unique<CFileVendorStorageNode>(std::move(fd));
        }
        return std::make_unique<CIoctlVendorStorageNode>(std::move(fd));
    }
    // Only a missing device leads to the fallback file. Another stat error, such as denied access,
    // gives nullptr instead of storing items somewhere else.
    if (errno != ENOENT) {
        return nullptr;
    }
    const std::filesystem::path file = CPlatformPaths::rootPath("/data/local/vendor_storage");
    std::error_code ec;
    // The result is not checked here because a missing folder makes the open below fail.
    std::filesystem::create_directories(file.parent_path(), ec);
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        return nullptr;
    }
    return std::make_unique<CFileVendorStorageNode>(std::move(fd));
}

int CIoctlVendorStorageNode::request(unsigned long code, Record& record)
{
    return ::ioctl(m_fd.get(), code, record.data());
}

int CFileVendorStorageNode::request(unsigned long code, Record& record)
{
    if (vendorRecordU32(record, kTagOffset) != kTag) {
        return -1;
    }
    // Held for the whole request: a write first searches and then stores, and two writers with new
    // ids could otherwise pick the same end offset.
    CFileLock lock(m_fd.get());
    if (code == kReadRequest) {
        return readItem(record);
    }
    if (code == kWriteRequest) {
        return writeItem(record);
    }
    return -1;
}

long long CFileVendorStorageNode::findEntry(std::uint16_t id, bool& found)
{
    found = false;
    struct stat info {};
    if (::fstat(m_fd.get(), &info) != 0) {
        return -1;
    }
    // The division drops a partial last entry: 75 bytes make 2 whole entries, so an unknown id
    // gets offset 68.
    const long long wholeEntries = static_cast<long long>(info.st_size) / static_cast<long long>(kEntrySize);
    for (long long i = 0; i < wholeEntries; ++i) {
        const off_t offset = static_cast<off_t>(i * static_cast<long long>(kEntrySize));
        std::uint8_t idBytes[2] = {};
        if (!readFully(m_fd.get(), idBytes, sizeof idBytes, offset)) {
            return -1;
        }
        if (static_cast<std::uint16_t>(idBytes[0] | (idBytes[1] << 8)) == id) {
            found = true;
            return offset;
        }
    }
    // A torn entry at the end (an interrupted write) is overwritten by the next one.
    return wholeEntries * static_cast<long long>(kEntrySize);
}

int CFileVendorStorageNode::readItem(Record& record)
{
    bool found = false;
    const long long offset = findEntry(vendorRecordU16(record, kIdOffset), found);
    if (offset < 0 || !found) {
        return -1;
    }
    // The + 2 skips the stored id. An entry keeps no length, so a read returns all 32 bytes and
    // reports 32.
    if (!readFully(m_fd.get(), record.data() + kDataOffset, kItemSize, static_cast<off_t>(offset + 2))) {
        return -1;
    }
    setVendorRecordU16(record, kLengthOffset, static_cast<std::uint16_t>(kItemSize));
    return 0;
}

int CFileVendorStorageNode::writeItem(const Record& record)
{
    const std::uint16_t id = vendorRecordU16(record, kIdOffset);
    const std::size_t length = vendorRecordU16(record, kLengthOffset);
    if (length > kDataCapacity) {
        return -1;
    }
    bool found = false;
    const long long offset = findEntry(id, found);
    if (offset < 0) {
        return -1;
    }
    std::array<std::uint8_t, kEntrySize> entry{};
    entry[0] = static_cast<std::uint8_t>(id & 0xFF);
    entry[1] = static_cast<std::uint8_t>(id >> 8);
    // Shorter items are padded by the zeroed entry and longer ones are cut to 32 bytes: a length
    // of 6 fills entry bytes 2 to 7 and leaves 8 to 33 zero.
    std::copy_n(record.begin() + kDataOffset, std::min(length, kItemSize), entry.begin() + 2);
    if (!writeFully(m_fd.get(), entry.data(), entry.size(), static_cast<off_t>(offset))) {
        return -1;
    }
    // Success is reported only after the flush, so a caller that gets 0 need not sync again.
    return ::fsync(m_fd.get()) == 0 ? 0 : -1;
}
