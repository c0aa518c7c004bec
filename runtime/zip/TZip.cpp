/*
 * Writes a zip archive entry by entry. Add puts out a provisional local header and the data, then
 * supplies the final CRC and sizes, and keeps a record of the entry in m_entries; Close turns
 * those records into the central directory and the end record. m_written counts the bytes put out
 * so far, and the stored offsets derive from it. The handle functions wrap this in the order
 * CreateZip, any number of adds, CloseZipZ; without the last step the archive has no directory.
 */
#include "runtime/zip/TZip.h"

#include "runtime/zip/CZipCrypt.h"
#include "runtime/zip/ZipBytes.h"
#include "runtime/zip/ZipText.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <random>

namespace {
constexpr std::size_t kBufferSize = 0x4000;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::size_t kMaxNameBytes = 1023;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagMaxCompression = 0x0002;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kVersionMadeBy = 0x0B17;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint32_t kFolderAttributes = 0x41C00010;  // mode 040700 and the DOS folder bit
constexpr std::uint32_t kUnknownAttributes = 0x80000000;
// Used for each deflated entry. The level passed to Add merely chooses between storing and
// deflating.
constexpr int kDeflateLevel = 8;

// Packs a UTC time into the DOS layout with the date in the upper half: 2024-03-05 13:45:30
// becomes 0x58656DAF. Seconds are halved, so an odd second is rounded down, and a leap second of
// 60 is first lowered to 59. Times outside the range are moved to its nearest end.
std::uint32_t dosDateTimeUtc(std::time_t when)
{
    std::tm t{};
    gmtime_r(&when, &t);
    int year = t.tm_year + 1900;
    // The DOS fields hold 1980 to 2107 only.
    if (year < 1980) {
        t = std::tm{};
        t.tm_mday = 1;
        year = 1980;
    } else if (year > 2107) {
        t.tm_mon = 11;
        t.tm_mday = 31;
        t.tm_hour = 23;
        t.tm_min = 59;
        t.tm_sec = 58;
        year = 2107;
    }
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    const auto time = static_cast<std::uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (std::min(t.tm_sec, 59) / 2));
    return (date << 16) | time;
}

template <typename Text>
bool hasSuffixOf(const Text& name)
{
    static constexpr std::array<const char*, 8> kSuffixes = {"Z", "zip", "zoo", "arc", "lzh", "arj", "gz", "tgz"};
    // Only the text after the last dot counts: "a.tar.GZ" matches "gz", while "a.gzip" fails on
    // length and a name without a dot is no match.
    const std::size_t dot = name.rfind(static_cast<typename Text::value_type>('.'));
    if (dot == Text::npos) {
        return false;
    }
    const std::size_t length = name.size() - dot - 1;
    // Lowers ASCII letters on both sides, so the table entry "Z" also matches "z". The casts below
    // let narrow and wide characters be compared in one template.
    auto lower = [](auto c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
    for (const char* suffix : kSuffixes) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        if (n != length) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) {
            same = static_cast<std::uint32_t>(lower(name[dot + 1 + i])) == static_cast<std::uint32_t>(lower(suffix[i]));
        }
        if (same) {
            return true;
        }
    }
    return false;
}
}  // namespace

TZip::TZip(const char* password)
{
    // An empty password means no encryption, just like a null one.
    if (password != nullptr && *password != '\0') {
        m_password = password;
    }
}

TZip::~TZip()
{
    // deflateEnd may run only on a stream that was set up, and copyDeflated sets it up on first
    // use.
    if (m_deflateReady) {
        deflateEnd(m_deflate.get());
    }
}

// Opening with "wb" empties an existing file of that name.
ZRESULT TZip::Create(const std::string& archivePath)
{
    std::FILE* f = std::fopen(archivePath.c_str(), "wb");
    if (f == nullptr) {
        return ZR_NOFILE;
    }
    m_file.reset(f);
    m_startOffset = 0;
    m_written = 0;
    return ZR_OK;
}

// Writes without counting. Add uses it to overwrite a local header whose bytes are already
// included in m_written.
bool TZip::rawWrite(const std::uint8_t* data, std::size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, m_file.get()) == size;
}

bool TZip::write(const std::uint8_t* data, std::size_t size)
{
    if (!rawWrite(data, size)) {
        return false;
    }
    m_written += size;
    return true;
}

// Encrypts in place, so the caller's buffer no longer holds the plain data afterwards; a CRC has
// to be taken before this call. `compressed` grows by the encryption header too, as the format
// requires.
bool TZip::writeData(std::uint8_t* data, std::size_t size, std::uint64_t& compressed)
{
    if (m_crypt) {
        m_crypt->encrypt(data, size);
    }
    compressed += size;
    return write(data, size);
}

// The length depends on the name alone, 30 + name + 17 bytes, so the final header covers the
// provisional one exactly. The 17 bytes are a 4-byte block head, one flag byte and three 4-byte
// times.
std::vector<std::uint8_t> TZip::localHeader(const SEntryRecord& e) const
{
    std::vector<std::uint8_t> h;
    h.reserve(30 + e.name.size() + 17);
    zipPutU32(h, 0x04034b50);
    zipPutU16(h, kVersionNeeded);
    zipPutU16(h, e.flags);
    zipPutU16(h, e.method);
    zipPutU32(h, e.dosDateTime);
    zipPutU32(h, e.crc);
    zipPutU32(h, e.compressedSize);
    zipPutU32(h, e.uncompressedSize);
    zipPutU16(h, static_cast<std::uint16_t>(e.name.size()));
    zipPutU16(h, 17);
    zipPutBytes(h, e.name);
    zipPutU32(h, 0x000D5455);  // extended timestamp, 13 bytes
    h.push_back(0x07);
    zipPutU32(h, static_cast<std::uint32_t>(e.modifyTime));
    zipPutU32(h, static_cast<std::uint32_t>(e.accessTime));
    zipPutU32(h, static_cast<std::uint32_t>(e.changeTime));
    return h;
}

ZRESULT TZip::copyStored(std::FILE* source, std::uint32_t& crc, std::uint64_t& size, std::uint64_t& compressed)
{
    for (;;) {
        const std::size_t n = std::fread(m_buffer.data(), 1, kBufferSize, source);
        // Tested before the end-of-file case, since a failed read can also return 0 and would pass
        // for a complete file.
        if (std::ferror(source) != 0) {
            return ZR_READ;
        }
        if (n == 0) {
            return ZR_OK;
        }
        crc = static_cast<std::uint32_t>(crc32(crc, m_buffer.data(), static_cast<uInt>(n)));
        size += n;
        if (size > kMax32 || !writeData(m_buffer.data(), n, compressed)) {
            return ZR_WRITE;
        }
    }
}

// Compresses the source through m_buffer and m_deflateOut. The zlib stream is set up once and
// merely reset for later entries, which saves allocating its tables for each file.
ZRESULT TZip::copyDeflated(std::FILE* source, std::uint32_t& crc, std::uint64_t& size, std::uint64_t& compressed)
{
    if (!m_deflate) {
        // Value initialisation leaves the allocator pointers null, which tells zlib to use its
        // own.
        m_deflate = std::make_unique<z_stream>();
    }
    z_stream& zs = *m_deflate;
    if (!m_deflateReady) {
        if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return ZR_WRITE;
        }
        m_deflateReady = true;
    } else if (deflateReset(&zs) != Z_OK) {
        return ZR_WRITE;
    }
    m_deflateOut.resize(kBufferSize);
    for (;;) {
        const std::size_t n = std::fread(m_buffer.data(), 1, kBufferSize, source);
        if (std::ferror(source) != 0) {
            return ZR_READ;
        }
        crc = static_cast<std::uint32_t>(crc32(crc, m_buffer.data(), static_cast<uInt>(n)));
        size += n;
        if (size > kMax32) {
            return ZR_WRITE;
        }
        // An empty read marks the end of the source, so one last round with no input makes deflate
        // put out what it still holds.
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = m_buffer.data();
        zs.avail_in = static_cast<uInt>(n);
        int ret = Z_OK;
        do {
            zs.next_out = m_deflateOut.data();
            zs.avail_out = static_cast<uInt>(kBufferSize);
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR) {
                return ZR_WRITE;
            }
            const std::size_t have = kBufferSize - zs.avail_out;
            if (!writeData(m_deflateOut.data(), have, compressed)) {
                return ZR_WRITE;
            }
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH) {
            return ret == Z_STREAM_END ? ZR_OK : ZR_WRITE;
        }
    }
}

// Adds one entry; a null sourcePath makes it a folder. The source is opened before the first byte
// is written, so a missing file leaves the archive untouched. If copying fails later, the bytes
// already written stay in the file but count in m_written and get no record in m_entries, so the
// directory does not list them.
ZRESULT TZip::Add(const std::string& entryName, const std::string* sourcePath, int level)
{
    const bool folder = sourcePath == nullptr;
    SEntryRecord e;
    e.name = entryName;
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    if (e.name.empty()) {
        return ZR_ARGS;
    }
    // The closing slash is how a zip name marks a folder.
    if (folder && e.name.back() != '/') {
        e.name += '/';
    }
    if (e.name.size() > kMaxNameBytes) {
        return ZR_ARGS;
    }
    // Beyond these the 16-bit count and 32-bit offsets of the format would wrap.
    if (m_entries.size() >= kMaxEntries || m_startOffset + m_written > kMax32) {
        return ZR_WRITE;
    }
    // Folders have no data, and files with a suffix of a packed format would hardly shrink, so
    // both are stored.
    e.method = (folder || level == 0 || HasZipSuffix(e.name)) ? 0 : 8;

    std::unique_ptr<std::FILE, FileCloser> source;
    std::int64_t knownSize = -1;
    const std::time_t now = std::time(nullptr);
    e.modifyTime = e.accessTime = e.changeTime = now;
    e.dosDateTime = dosDateTimeUtc(now);
    if (folder) {
        e.externalAttributes = kFolderAttributes;
        knownSize = 0;
    } else {
        source.reset(std::fopen(sourcePath->c_str(), "rb"));
        if (!source) {
            return ZR_NOFILE;
        }
        struct stat st {};
        if (fstat(fileno(source.get()), &st) == 0 && S_ISREG(st.st_mode)) {
            e.externalAttributes = static_cast<std::uint32_t>(st.st_mode) << 16;
            // Without write permission for the owner the DOS read-only bit is set, which TUnzip
            // reads back for archives of this kind.
            if ((st.st_mode & 0x80) == 0) {
                e.externalAttributes |= 0x01;
            }
            if (static_cast<std::uint64_t>(st.st_size) > kMax32) {
                return ZR_WRITE;
            }
            knownSize = st.st_size;
            e.modifyTime = st.st_mtime;
            e.accessTime = st.st_atime;
            e.changeTime = st.st_ctime;
            e.dosDateTime = dosDateTimeUtc(st.st_mtime);
        } else {
            e.externalAttributes = kUnknownAttributes;
        }
    }

    const bool encrypted = m_password.has_value() && !folder;
    // The descriptor bit is set at first for all entries, because the CRC is unknown until the
    // data has been read. Unencrypted entries lose it again once their header is rewritten.
    e.flags = static_cast<std::uint16_t>((e.method == 8 ? kFlagMaxCompression : 0) | (encrypted ? kFlagEncrypted : 0) |
                                         kFlagDataDescriptor);
    e.uncompressedSize = knownSize > 0 ? static_cast<std::uint32_t>(knownSize) : 0;
    e.compressedSize = (e.method == 0 && !folder) ? e.uncompressedSize : 0;
    // Noted before the header goes out, as both the central record and the later rewrite need the
    // position of its first byte.
    const std::uint64_t headerAt = m_startOffset + m_written;
    e.localHeaderOffset = static_cast<std::uint32_t>(headerAt);
    const std::vector<std::uint8_t> firstHeader = localHeader(e);
    if (!write(firstHeader.data(), firstHeader.size())) {
        return ZR_WRITE;
    }

    m_buffer.resize(kBufferSize);
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    // The cipher state changes with the data, so each encrypted entry starts with a fresh object
    // made from the password.
    m_crypt.reset();
    if (encrypted) {
        m_crypt = std::make_unique<CZipCrypt>(*m_password);
        std::array<std::uint8_t, 12> header{};
        std::random_device random;
        for (std::size_t i = 0; i + 1 < header.size(); ++i) {
            header[i] = static_cast<std::uint8_t>(random());
        }
        // Lets a reader check the password before the data (the CRC is not known yet).
        header[11] = static_cast<std::uint8_t>(e.dosDateTime >> 8);
        if (!writeData(header.data(), header.size(), compressed)) {
            m_crypt.reset();
            return ZR_WRITE;
        }
    }
    ZRESULT r = ZR_OK;
    if (!folder) {
        r = e.method == 0 ? copyStored(source.get(), crc, size, compressed)
                          : copyDeflated(source.get(), crc, size, compressed);
    }
    m_crypt.reset();
    source.reset();
    if (r != ZR_OK) {
        return r;
    }
    if (compressed > kMax32) {
        return ZR_WRITE;
    }
    e.crc = crc;
    e.compressedSize = static_cast<std::uint32_t>(compressed);
    e.uncompressedSize = static_cast<std::uint32_t>(size);

    // An encrypted entry keeps its provisional header, since its check byte was chosen for the
    // descriptor bit; the real values follow the data. Other entries get their header overwritten
    // in place.
    if (encrypted) {
        std::vector<std::uint8_t> descriptor;
        zipPutU32(descriptor, 0x08074b50);
        zipPutU32(descriptor, e.crc);
        zipPutU32(descriptor, e.compressedSize);
        zipPutU32(descriptor, e.uncompressedSize);
        if (!write(descriptor.data(), descriptor.size())) {
            return ZR_WRITE;
        }
    } else {
        e.flags &= static_cast<std::uint16_t>(~kFlagDataDescriptor);
        const std::vector<std::uint8_t> finalHeader = localHeader(e);
        // The position after the data is kept so that the next entry continues there and not
        // behind the rewritten header. For "a.txt" at offset 0 the rewrite covers bytes 0 to 51.
        const auto end = static_cast<off_t>(m_written);
        if (fseeko(m_file.get(), static_cast<off_t>(headerAt - m_startOffset), SEEK_SET) != 0 ||
            !rawWrite(finalHeader.data(), finalHeader.size()) || fseeko(m_file.get(), end, SEEK_SET) != 0) {
            return ZR_WRITE;
        }
    }
    m_entries.push_back(std::move(e));
    return ZR_OK;
}

// Call it once, after the last Add: it gives up the file even when an earlier step failed. An
// error skips the remaining records, and the first error is the one returned.
ZRESULT TZip::Close()
{
    ZRESULT r = ZR_OK;
    const std::uint64_t centralStart = m_startOffset + m_written;
    if (centralStart > kMax32) {
        r = ZR_WRITE;
    }
    for (const SEntryRecord& e : m_entries) {
        if (r != ZR_OK) {
            break;
        }
        std::vector<std::uint8_t> c;
        c.reserve(46 + e.name.size() + 9);
        zipPutU32(c, 0x02014b50);
        zipPutU16(c, kVersionMadeBy);
        zipPutU16(c, kVersionNeeded);
        zipPutU16(c, e.flags);
        zipPutU16(c, e.method);
        zipPutU32(c, e.dosDateTime);
        zipPutU32(c, e.crc);
        zipPutU32(c, e.compressedSize);
        zipPutU32(c, e.uncompressedSize);
        zipPutU16(c, static_cast<std::uint16_t>(e.name.size()));
        // The extra field is shorter than in the local header: a 4-byte block head, the flag byte
        // and the modification time.
        zipPutU16(c, 9);
        zipPutU16(c, 0);  // comment
        zipPutU16(c, 0);  // disk
        zipPutU16(c, 0);  // internal attributes
        zipPutU32(c, e.externalAttributes);
        zipPutU32(c, e.localHeaderOffset);
        zipPutBytes(c, e.name);
        zipPutU32(c, 0x00055455);  // extended timestamp, 5 bytes: flags and modification time
        c.push_back(0x07);
        zipPutU32(c, static_cast<std::uint32_t>(e.modifyTime));
        if (!write(c.data(), c.size())) {
            r = ZR_WRITE;
        }
    }
    // Taken from the byte counter, so it covers the central records just written and not the end
    // record.
    const std::uint64_t centralSize = m_startOffset + m_written - centralStart;
    if (r == ZR_OK && centralSize > kMax32) {
        r = ZR_WRITE;
    }
    if (r == ZR_OK) {
        // For a single stored, unencrypted "a.txt" of 10 bytes the directory starts at 52 + 10 =
        // 62 and is 46 + 5 + 9 = 60 bytes long; with the 22 bytes of this record the file has 144.
        // The count fits 16 bits because Add stops at kMaxEntries.
        std::vector<std::uint8_t> end;
        zipPutU32(end, 0x06054b50);
        zipPutU16(end, 0);
        zipPutU16(end, 0);
        zipPutU16(end, static_cast<std::uint16_t>(m_entries.size()));
        zipPutU16(end, static_cast<std::uint16_t>(m_entries.size()));
        zipPutU32(end, static_cast<std::uint32_t>(centralSize));
        zipPutU32(end, static_cast<std::uint32_t>(centralStart));
        zipPutU16(end, 0);
        if (!write(end.data(), end.size())) {
            r = ZR_WRITE;
        }
    }
    // Buffered bytes that cannot reach the disk are as lost as a failed write.
    if (std::fclose(m_file.release()) != 0 && r == ZR_OK) {
        r = ZR_WRITE;
    }
    return r;
}

namespace {
// The counterpart of checkReadHandle: a handle from OpenZip is answered with ZR_ZMODE.
ZRESULT checkWriteHandle(HZIP hz)
{
    if (hz == nullptr) {
        return ZR_ARGS;
    }
    if (hz->flag != HZIP__::kZip || !hz->zip) {
        return ZR_ZMODE;
    }
    return ZR_OK;
}
}  // namespace

// Returns null when the file cannot be created. Otherwise the caller owns the handle until
// CloseZipZ.
HZIP CreateZip(const std::string& archivePath, const char* password)
{
    auto handle = std::make_unique<HZIP__>();
    handle->flag = HZIP__::kZip;
    handle->zip = std::make_unique<TZip>(password);
    if (handle->zip->Create(archivePath) != ZR_OK) {
        return nullptr;
    }
    return handle.release();
}

// Names arrive as wide text and are stored as UTF-8. Text that cannot be converted gives ZR_ARGS
// for the entry name but ZR_NOFILE for the source path.
ZRESULT ZipAdd(HZIP hz, const std::wstring& entryName, const std::wstring& sourcePath, int level)
{
    if (const ZRESULT r = checkWriteHandle(hz); r != ZR_OK) {
        return r;
    }
    const std::optional<std::string> name = zipWideToUtf8(entryName);
    if (!name) {
        return ZR_ARGS;
    }
    const std::optional<std::string> source = zipWideToUtf8(sourcePath);
    if (!source) {
        return ZR_NOFILE;
    }
    if (source->size() > kMaxNameBytes) {
        return ZR_ARGS;
    }
    return hz->zip->Add(*name, &*source, level);
}

ZRESULT ZipAddFolder(HZIP hz, const std::string& entryName)
{
    if (const ZRESULT r = checkWriteHandle(hz); r != ZR_OK) {
        return r;
    }
    return hz->zip->Add(entryName, nullptr, 0);
}

// The handle is deleted even when Close reports an error, so it must not be used again; the
// returned code is the last word on whether the archive is complete.
ZRESULT CloseZipZ(HZIP hz)
{
    if (const ZRESULT r = checkWriteHandle(hz); r != ZR_OK) {
        return r;
    }
    const ZRESULT r = hz->zip->Close();
    delete hz;
    return r;
}

bool HasZipSuffix(const std::string& name)
{
    return hasSuffixOf(name);
}

bool HasZipSuffix(const std::wstring& name)
{
    return hasSuffixOf(name);
}
