/*
 * Lists the entries of a zip archive and extracts them to disk. Open finds the end record, works
 * out where the central directory starts and loads its first record. From there reach walks the
 * directory record by record, and fill joins a central record with its local header into one
 * entry, which Get reports and Unzip writes out. File handle, walk position and last filled entry
 * are members these steps share, so calls on one object must not overlap. The handle functions at
 * the end check the kind of handle and forward the call; OpenZip comes first and CloseZipU last.
 */
#include "runtime/zip/TUnzip.h"

#include "runtime/zip/CZipCrypt.h"
#include "runtime/zip/ZipBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

namespace {
constexpr std::size_t kBufferSize = 0x4000;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
// Length of the fixed part. Open reads just this much and leaves an archive comment behind it
// unread.
constexpr std::size_t kEndRecordSize = 22;
// The end record sits within the last 64 KiB: its comment is at most 65,535 bytes.
constexpr std::uint64_t kEndSearchRange = 0xFFFF;
// One byte of the name field is kept back for the terminating zero that fill writes after the
// copied name.
constexpr std::size_t kMaxNameBytes = sizeof(ZIPENTRY::name) - 1;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
// With this bit set the CRC and sizes may follow the data instead of standing in the local header,
// so checkLocalHeader does not compare them, and extractData takes its password check byte from
// the time rather than the CRC.
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
// These bytes stand before the data of an encrypted entry and count towards its compressed size:
// 100 stored bytes are recorded as 112.
constexpr std::size_t kEncryptionHeaderSize = 12;

// Backslashes count as separators as well, so a path step written with them is recognised by the
// name checks below.
bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// Cuts the parts of a stored name that would point outside the base folder:
// drive letters, leading slashes and everything up to a "/../" step.
std::string trimEntryName(std::string name)
{
    static constexpr std::array<const char*, 4> kParentSteps = {"\\..\\", "\\../", "/../", "/..\\"};
    // Starts over after each cut, because removing one part can expose another: "a/../C:/b"
    // becomes "C:/b", then "/b", then "b". Every cut shortens the name, so the loop ends. A name
    // that begins with "../" has no slash in front and passes unchanged; Unzip refuses it through
    // IsSafeEntryName.
    for (;;) {
        if (name.size() >= 2 && name[1] == ':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && isSlash(name[0])) {
            name.erase(0, 1);
            continue;
        }
        bool cut = false;
        for (const char* step : kParentSteps) {
            const std::size_t pos = name.find(step);
            if (pos != std::string::npos) {
                // Each step in the table is four characters long, so this drops the step together
                // with whatever stood before it.
                name.erase(0, pos + 4);
                cut = true;
                break;
            }
        }
        if (!cut) {
            return name;
        }
    }
}

// Date in the upper 16 bits, time in the lower. The date 0x5865 gives 22629 >> 9 = 44, so year
// 2024, then month 3 and day 5; the time 0x6DAF gives 13:45 and 15 two-second units, so 30
// seconds. The fields carry no time zone and are read as local time.
std::int64_t dosToLocalTime(std::uint32_t dosDateTime)
{
    const std::uint32_t time = dosDateTime & 0xFFFFu;
    const std::uint32_t date = dosDateTime >> 16;
    std::tm t{};
    t.tm_sec = static_cast<int>(2 * (time & 0x1F));
    t.tm_min = static_cast<int>((time >> 5) & 0x3F);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    t.tm_year = static_cast<int>(date >> 9) + 80;
    // A negative value leaves it to mktime to work out whether daylight saving time applied on
    // that date.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// Extended-timestamp block (0x5455) of a local extra field: a flag byte, then
// the modification, access and change times present according to its bits.
void applyExtendedTimestamp(const std::vector<std::uint8_t>& extra, ZIPENTRY& entry)
{
    std::size_t pos = 0;
    // A block needs its 4-byte head and at least one byte after it. Testing pos first keeps the
    // unsigned subtraction from wrapping when a declared size has carried pos past the end.
    while (pos < extra.size() && extra.size() - pos > 4) {
        ZipByteReader header(extra.data() + pos, extra.size() - pos);
        const std::uint16_t id = header.u16();
        const std::uint16_t size = header.u16();
        if (id == 0x5455) {
            // The declared size comes from the archive and may exceed what is there, so it is cut
            // to the bytes actually held.
            const std::size_t held = std::min<std::size_t>(size, extra.size() - pos - 4);
            ZipByteReader block(extra.data() + pos + 4, held);
            const std::uint8_t flags = block.u8();
            std::int64_t* targets[3] = {&entry.modifyTime, &entry.accessTime, &entry.changeTime};
            for (int bit = 0; bit < 3 && block.ok(); ++bit) {
                if ((flags & (1u << bit)) != 0) {
                    // The times are signed 32-bit seconds, so a date before 1970 has to stay
                    // negative when it is widened to 64 bits. A value the reader could not fetch
                    // in full leaves the DOS time in place.
                    const auto value = static_cast<std::int32_t>(block.u32());
                    if (block.ok()) {
                        *targets[bit] = value;
                    }
                }
            }
            return;
        }
        pos += 4 + static_cast<std::size_t>(size);
    }
}

// Owns one zlib stream, so that each early return in extractData still frees it. The negative
// window size selects raw deflate data without a zlib header, which is the form zip entries use.
// Copying is ruled out because zlib's internal state refers back to the z_stream it was set up
// with.
struct InflateStream {
    z_stream zs{};
    bool ready = false;
    InflateStream() { ready = inflateInit2(&zs, -MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (ready) {
            inflateEnd(&zs);
        }
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};
}  // namespace

TUnzip::TUnzip(const char* password)
{
    // A null password stays unset, which extractData treats like an empty one when it meets an
    // encrypted entry.
    if (password != nullptr) {
        m_password = password;
    }
    std::error_code ec;
    m_baseDir = std::filesystem::current_path(ec).string();
    // The base folder carries its closing slash from here on, since Unzip joins it to the entry
    // name by plain concatenation.
    if (m_baseDir.empty() || m_baseDir.back() != '/') {
        m_baseDir += '/';
    }
}

TUnzip::~TUnzip() = default;

// Reads exactly `size` bytes at an absolute file offset; a short read counts as failure. Offsets
// are built from 64-bit sums of archive fields, so one that does not fit off_t is refused before
// the cast. A size of zero succeeds without touching `data`, which may then be null, as with an
// empty extra field.
bool TUnzip::readAt(std::uint64_t offset, std::uint8_t* data, std::size_t size)
{
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        return false;
    }
    return size == 0 || std::fread(data, 1, size, m_file.get()) == size;
}

ZRESULT TUnzip::findEndRecord(std::uint64_t fileSize, std::uint64_t& recordPos)
{
    const std::uint64_t range = std::min(kEndSearchRange, fileSize);
    // Fewer than four bytes cannot hold a signature, and the start value of the loop below would
    // wrap around.
    if (range < 4) {
        return ZR_NOFILE;
    }
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(range));
    const std::uint64_t start = fileSize - range;
    if (!readAt(start, tail.data(), tail.size())) {
        return ZR_NOFILE;
    }
    // The record nearest to the end wins: a comment may itself hold the signature
    // only if a later record follows it.
    for (std::size_t i = tail.size() - 4 + 1; i-- > 0;) {
        // The scan begins at the last place where four bytes fit: index 96 in a tail of 100 bytes.
        if (ZipByteReader(tail.data() + i, 4).u32() == kEndSignature) {
            recordPos = start + i;
            return ZR_OK;
        }
    }
    return ZR_NOFILE;
}

// Fails with ZR_NOFILE in each case, whether the file is missing or is no usable archive. An
// archive without entries opens normally: the first readCentral then fails, which merely leaves
// m_currentValid false.
ZRESULT TUnzip::Open(const std::string& archivePath)
{
    std::FILE* f = std::fopen(archivePath.c_str(), "rb");
    if (f == nullptr) {
        return ZR_NOFILE;
    }
    // Ownership passes to the member at once, so the early returns below need no fclose of their
    // own.
    m_file.reset(f);
    struct stat st {};
    // Only a regular file can be searched from its end.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        return ZR_NOFILE;
    }
    const off_t startOffset = ftello(f);
    if (startOffset < 0) {
        return ZR_NOFILE;
    }
    std::uint64_t endPos = 0;
    if (findEndRecord(static_cast<std::uint64_t>(st.st_size), endPos) != ZR_OK) {
        return ZR_NOFILE;
    }
    std::array<std::uint8_t, kEndRecordSize> raw{};
    if (!readAt(endPos, raw.data(), raw.size())) {
        return ZR_NOFILE;
    }
    ZipByteReader r(raw.data(), raw.size());
    r.u32();
    const std::uint16_t thisDisk = r.u16();
    const std::uint16_t centralDisk = r.u16();
    const std::uint16_t entriesHere = r.u16();
    const std::uint16_t entriesTotal = r.u16();
    const std::uint32_t centralSize = r.u32();
    const std::uint32_t centralOffset = r.u32();
    // Archives split over several disks are turned away, as the offsets used later refer to this
    // one file.
    if (!r.ok() || thisDisk != 0 || centralDisk != 0 || entriesHere != entriesTotal) {
        return ZR_NOFILE;
    }
    // The directory must end where the end record begins, so any gap is data put in front of the
    // archive. With the record at 1500, a stored offset of 1000 and a size of 300, the gap is 200
    // and the directory really starts at 1200. Local header offsets are shifted by the same amount
    // in checkLocalHeader.
    const std::uint64_t recordAt = endPos + static_cast<std::uint64_t>(startOffset);
    const std::uint64_t centralEnd = static_cast<std::uint64_t>(centralOffset) + centralSize;
    if (recordAt < centralEnd) {
        return ZR_NOFILE;
    }
    m_bytesBefore = recordAt - centralEnd;
    m_centralStart = centralOffset + m_bytesBefore;
    m_entryCount = entriesTotal;
    m_currentIndex = 0;
    m_currentOffset = m_centralStart;
    m_currentValid = readCentral(m_currentOffset, m_current);
    return ZR_OK;
}

// Loads the central record at `offset` including its name. Fields may already be overwritten when
// it returns false, so callers go by the result and not by the record.
bool TUnzip::readCentral(std::uint64_t offset, SCentralRecord& record)
{
    std::array<std::uint8_t, kCentralHeaderSize> raw{};
    if (!readAt(offset, raw.data(), raw.size())) {
        return false;
    }
    ZipByteReader r(raw.data(), raw.size());
    if (r.u32() != kCentralSignature) {
        return false;
    }
    record.versionMadeBy = r.u16();
    r.u16();  // version needed
    record.flags = r.u16();
    record.method = r.u16();
    record.dosDateTime = r.u32();
    record.crc = r.u32();
    record.compressedSize = r.u32();
    record.uncompressedSize = r.u32();
    record.nameLength = r.u16();
    record.extraLength = r.u16();
    record.commentLength = r.u16();
    r.u16();  // disk number
    r.u16();  // internal attributes
    record.externalAttributes = r.u32();
    record.localHeaderOffset = r.u32();
    if (!r.ok()) {
        return false;
    }
    record.name.assign(record.nameLength, '\0');
    return readAt(offset + kCentralHeaderSize, reinterpret_cast<std::uint8_t*>(record.name.data()), record.name.size());
}

// Makes m_current the record of `index`. Records vary in length and can only be found one after
// the other, so going forward continues from the present position, while going back, or recovering
// from a failed read, starts again at the first record. Listing in rising order therefore reads
// each record once.
bool TUnzip::reach(int index)
{
    if (!m_currentValid || index < m_currentIndex) {
        m_currentIndex = 0;
        m_currentOffset = m_centralStart;
        m_currentValid = readCentral(m_currentOffset, m_current);
    }
    while (m_currentValid && m_currentIndex < index) {
        // Name, extra field and comment follow the fixed part: with a 9-byte name, 9 bytes of
        // extra and no comment the next record lies 64 bytes further on.
        m_currentOffset += kCentralHeaderSize + m_current.nameLength + m_current.extraLength + m_current.commentLength;
        ++m_currentIndex;
        m_currentValid = readCentral(m_currentOffset, m_current);
    }
    return m_currentValid;
}

// Compares the local header with its central record and finds where the data starts. The local
// extra field is handed back because fill looks there for the extended timestamps.
ZRESULT TUnzip::checkLocalHeader(const SCentralRecord& record, std::uint64_t& dataOffset,
                                 std::vector<std::uint8_t>& extra)
{
    const std::uint64_t headerAt = static_cast<std::uint64_t>(record.localHeaderOffset) + m_bytesBefore;
    std::array<std::uint8_t, kLocalHeaderSize> raw{};
    if (!readAt(headerAt, raw.data(), raw.size())) {
        return ZR_CORRUPT;
    }
    ZipByteReader r(raw.data(), raw.size());
    if (r.u32() != kLocalSignature) {
        return ZR_CORRUPT;
    }
    r.u16();  // version needed
    const std::uint16_t flags = r.u16();
    const std::uint16_t method = r.u16();
    r.u32();  // DOS time and date
    const std::uint32_t crc = r.u32();
    const std::uint32_t compressedSize = r.u32();
    const std::uint32_t uncompressedSize = r.u32();
    const std::uint16_t nameLength = r.u16();
    const std::uint16_t extraLength = r.u16();
    // The name length must agree because it goes into the data offset; methods other than stored
    // and deflated have no decoder in extractData.
    if (!r.ok() || method != record.method || (method != 0 && method != 8) || nameLength != record.nameLength) {
        return ZR_CORRUPT;
    }
    if ((flags & kFlagDataDescriptor) == 0 &&
        (crc != record.crc || compressedSize != record.compressedSize || uncompressedSize != record.uncompressedSize)) {
        return ZR_CORRUPT;
    }
    extra.assign(extraLength, 0);
    if (!readAt(headerAt + kLocalHeaderSize + nameLength, extra.data(), extra.size())) {
        return ZR_READ;
    }
    // The extra length must come from the local header, as the central record may hold an extra
    // field of another length. With the header at 0, a 9-byte name and 17 bytes of extra, the data
    // starts at 56.
    dataOffset = headerAt + kLocalHeaderSize + nameLength + extraLength;
    return ZR_OK;
}

// Builds the complete entry for `index`. The last good result is kept, so a Get followed by an
// Unzip of the same index does not parse the headers twice. A failure leaves that kept entry as it
// was.
ZRESULT TUnzip::fill(int index, SEntry& out)
{
    if (index == m_cachedIndex) {
        out = m_cached;
        return ZR_OK;
    }
    if (!reach(index)) {
        return ZR_CORRUPT;
    }
    SEntry e;
    e.record = m_current;
    // Checked on the stored name; trimming can only shorten it, so the copy below fits into z.name
    // with its terminator.
    if (e.record.name.size() > kMaxNameBytes) {
        return ZR_CORRUPT;
    }
    std::vector<std::uint8_t> extra;
    if (const ZRESULT r = checkLocalHeader(e.record, e.dataOffset, extra); r != ZR_OK) {
        return r;
    }

    ZIPENTRY& z = e.entry;
    z.index = index;
    const std::string name = trimEntryName(e.record.name);
    std::memcpy(z.name, name.data(), name.size());
    z.name[name.size()] = '\0';

    // The high byte of versionMadeBy tells how to read the attributes. By default the upper 16
    // bits are taken as a Unix mode: 0x40000000 is its directory bit and 0x00800000 the owner's
    // write permission. Archives written by TZip carry 0x0B17, so host 11, and take the DOS
    // branch.
    const std::uint32_t ext = e.record.externalAttributes;
    const unsigned host = e.record.versionMadeBy >> 8;
    bool folder = (ext & 0x40000000u) != 0;
    bool readOnly = (ext & 0x00800000u) == 0;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        // Hosts that only know the DOS attribute byte.
        readOnly = (ext & 0x01u) != 0;
        folder = (ext & 0x10u) != 0;
    }
    std::uint64_t attributes = ext >> 16;
    // Whichever branch decided, the result is expressed as Unix mode bits, because Unzip
    // recognises folders by 0x4000.
    if (folder) {
        attributes |= 0x4000;
    }
    if (readOnly) {
        attributes &= ~static_cast<std::uint64_t>(0x80);
    }
    z.attributes = attributes;

    const std::int64_t dosTime = dosToLocalTime(e.record.dosDateTime);
    // All three times start from the DOS time; the extended block then replaces those it contains.
    z.accessTime = z.changeTime = z.modifyTime = dosTime;
    applyExtendedTimestamp(extra, z);
    z.compressedSize = e.record.compressedSize;
    z.uncompressedSize = e.record.uncompressedSize;

    m_cached = e;
    m_cachedIndex = index;
    out = std::move(e);
    return ZR_OK;
}

// Index -1 asks for the number of entries, returned in entry->index. The first fields are cleared
// before anything can fail, so after an error the caller finds an empty name and not one left from
// an earlier call.
ZRESULT TUnzip::Get(int index, ZIPENTRY* entry)
{
    entry->index = 0;
    entry->name[0] = '\0';
    entry->uncompressedSize = 0;
    if (index == -1) {
        *entry = ZIPENTRY{};
        entry->index = m_entryCount;
        return ZR_OK;
    }
    if (index < -1 || index >= m_entryCount) {
        return ZR_ARGS;
    }
    SEntry e;
    const ZRESULT r = fill(index, e);
    if (r == ZR_OK) {
        *entry = e.entry;
    }
    return r;
}

ZRESULT TUnzip::SetUnzipBaseDir(const std::string& folder)
{
    // A cut-down or empty base would send the entries somewhere else entirely.
    if (folder.empty() || folder.size() > kMaxNameBytes) {
        return ZR_ARGS;
    }
    m_baseDir = folder;
    if (!isSlash(m_baseDir.back())) {
        m_baseDir += '/';
    }
    return ZR_OK;
}

// Looks at the name component by component, so "a/.." and "a\..\b" are refused while "a..b/c"
// passes: two dots matter just when they form a whole component.
bool TUnzip::IsSafeEntryName(const std::string& name)
{
    if (!name.empty() && isSlash(name[0])) {
        return false;
    }
    if (name.size() >= 2 && name[1] == ':') {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSlash(name[end])) {
            ++end;
        }
        if (name.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Recurses on the part before the last slash, so parents exist before their children: "a/b/"
// creates "a", then "a/b". Only the last level of the base itself is created, not its parents.
void TUnzip::EnsureDirectory(const std::string* base, const std::string& folder)
{
    struct stat st {};
    if (base != nullptr) {
        std::string b = *base;
        if (!b.empty() && isSlash(b.back())) {
            b.pop_back();
        }
        if (!b.empty() && stat(b.c_str(), &st) != 0) {
            mkdir(b.c_str(), 0755);
        }
    }
    if (folder.empty()) {
        return;
    }
    const std::size_t last = folder.find_last_of("/\\");
    if (last != std::string::npos && last > 0) {
        EnsureDirectory(base, folder.substr(0, last));
    }
    const std::string full = (base != nullptr ? *base : std::string()) + folder;
    if (stat(full.c_str(), &st) != 0) {
        mkdir(full.c_str(), 0755);
    }
}

// Writes entry `index` to base folder plus `name`. The caller picks the name, which need not be
// the stored one, so it is checked here again and not just trimmed in fill.
ZRESULT TUnzip::Unzip(int index, const std::string& name)
{
    if (index < 0 || index >= m_entryCount) {
        return ZR_ARGS;
    }
    SEntry e;
    if (const ZRESULT r = fill(index, e); r != ZR_OK) {
        return r;
    }
    if (!IsSafeEntryName(name)) {
        return ZR_ARGS;
    }
    if (m_baseDir.size() + name.size() > kMaxNameBytes) {
        return ZR_NOFILE;
    }
    // The top four mode bits hold the file type. A folder entry has no data to extract and is
    // finished once the directory exists.
    if ((e.entry.attributes & 0xF000) == 0x4000) {
        EnsureDirectory(&m_baseDir, name);
        return ZR_OK;
    }
    const std::size_t split = name.find_last_of("/\\");
    const std::string folderPart = split == std::string::npos ? std::string() : name.substr(0, split + 1);
    EnsureDirectory(&m_baseDir, folderPart);
    const std::string target = m_baseDir + name;
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr) {
        return ZR_NOFILE;
    }
    ZRESULT r = extractData(e, out);
    // Buffered bytes may reach the disk only now, so an error on closing is a write error, unless
    // extraction already reported something else.
    if (std::fclose(out) != 0 && r == ZR_OK) {
        r = ZR_WRITE;
    }
    // Set after fclose, because flushing the last bytes would otherwise update the modification
    // time again.
    const struct timespec times[2] = {{static_cast<time_t>(e.entry.accessTime), 0},
                                      {static_cast<time_t>(e.entry.modifyTime), 0}};
    utimensat(AT_FDCWD, target.c_str(), times, 0);
    return r;
}

// Copies the data of one entry into `target`, decrypting and inflating as needed. Bytes flow from
// readPiece through the optional decryption and inflate into emit, which keeps the running CRC and
// the count of bytes still owed.
ZRESULT TUnzip::extractData(const SEntry& e, std::FILE* target)
{
    const SCentralRecord& rec = e.record;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> extra;
    if (const ZRESULT r = checkLocalHeader(rec, offset, extra); r != ZR_OK) {
        return r;
    }
    m_inBuffer.resize(kBufferSize);
    m_outBuffer.resize(kBufferSize);
    std::uint64_t compressedLeft = rec.compressedSize;
    std::uint64_t uncompressedLeft = rec.uncompressedSize;

    // Reads the next piece of compressed data; 0 when none is left or the file ends.
    auto readPiece = [&](std::size_t most) -> std::size_t {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most, compressedLeft));
        if (want == 0 || fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
            return 0;
        }
        const std::size_t got = std::fread(m_inBuffer.data(), 1, want, m_file.get());
        offset += got;
        compressedLeft -= got;
        return got;
    };

    std::optional<CZipCrypt> crypt;
    if ((rec.flags & kFlagEncrypted) != 0) {
        crypt.emplace(m_password.value_or(std::string()));
        if (readPiece(kEncryptionHeaderSize) != kEncryptionHeaderSize) {
            return ZR_FLATE;
        }
        // The header has to pass through the cipher even though its content is dropped, since the
        // key state for the data depends on the bytes before it.
        crypt->decrypt(m_inBuffer.data(), kEncryptionHeaderSize);
        // Just one byte is compared, so a wrong password can match by chance; the CRC test at the
        // end then decides.
        const std::uint8_t expected = (rec.flags & kFlagDataDescriptor) != 0
                                          ? static_cast<std::uint8_t>(rec.dosDateTime >> 8)
                                          : static_cast<std::uint8_t>(rec.crc >> 24);
        if (m_inBuffer[kEncryptionHeaderSize - 1] != expected) {
            return ZR_PASSWORD;
        }
    }

    uLong crc = crc32(0L, Z_NULL, 0);
    auto emit = [&](const std::uint8_t* data, std::size_t size) {
        crc = crc32(crc, data, static_cast<uInt>(size));
        uncompressedLeft -= size;
        return std::fwrite(data, 1, size, target) == size;
    };

    if (rec.method == 0) {
        // Running out of compressed bytes before the declared size is reached makes readPiece
        // return 0 and ends in ZR_FLATE.
        while (uncompressedLeft > 0) {
            const std::size_t got =
                readPiece(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, uncompressedLeft)));
            if (got == 0) {
                return ZR_FLATE;
            }
            if (crypt) {
                crypt->decrypt(m_inBuffer.data(), got);
            }
            if (!emit(m_inBuffer.data(), got)) {
                return ZR_WRITE;
            }
        }
    } else {
        InflateStream stream;
        if (!stream.ready) {
            return ZR_FLATE;
        }
        z_stream& zs = stream.zs;
        while (uncompressedLeft > 0) {
            if (zs.avail_in == 0 && compressedLeft > 0) {
                const std::size_t got = readPiece(kBufferSize);
                if (got == 0) {
                    return ZR_FLATE;
                }
                if (crypt) {
                    crypt->decrypt(m_inBuffer.data(), got);
                }
                zs.next_in = m_inBuffer.data();
                zs.avail_in = static_cast<uInt>(got);
            }
            // Output is limited to what the entry still owes, so a stream that expands further
            // cannot write more than the declared size or wrap uncompressedLeft. An entry of
            // 20,000 bytes gets 16,384 in the first round and at most 3,616 after that is full.
            const auto room = static_cast<uInt>(std::min<std::uint64_t>(kBufferSize, uncompressedLeft));
            zs.next_out = m_outBuffer.data();
            zs.avail_out = room;
            const int ret = inflate(&zs, Z_SYNC_FLUSH);
            const std::size_t produced = room - zs.avail_out;
            if (produced > 0 && !emit(m_outBuffer.data(), produced)) {
                return ZR_WRITE;
            }
            // The stream may end before the declared size is reached; the check after the loop
            // reports that.
            if (ret == Z_STREAM_END) {
                break;
            }
            if (ret == Z_BUF_ERROR) {
                // No progress: only more input can help, and there is none.
                if (zs.avail_in > 0 || compressedLeft == 0) {
                    return ZR_FLATE;
                }
            } else if (ret != Z_OK) {
                return ZR_FLATE;
            }
        }
    }
    // A short stream or damaged data must not pass as a good copy.
    if (uncompressedLeft != 0 || crc != rec.crc) {
        return ZR_CORRUPT;
    }
    return ZR_OK;
}

// Returns null on failure, with the half-built handle freed by its unique_ptr. On success the
// caller owns the handle and gives it back through CloseZipU.
HZIP OpenZip(const std::string& archivePath, const char* password)
{
    auto handle = std::make_unique<HZIP__>();
    handle->flag = HZIP__::kUnzip;
    handle->unz = std::make_unique<TUnzip>(password);
    if (handle->unz->Open(archivePath) != ZR_OK) {
        return nullptr;
    }
    return handle.release();
}

namespace {
// Keeps a handle made by CreateZip out of the reading functions: null gives ZR_ARGS, the wrong
// kind ZR_ZMODE.
ZRESULT checkReadHandle(HZIP hz)
{
    if (hz == nullptr) {
        return ZR_ARGS;
    }
    if (hz->flag != HZIP__::kUnzip || !hz->unz) {
        return ZR_ZMODE;
    }
    return ZR_OK;
}
}  // namespace

ZRESULT SetUnzipBaseDir(HZIP hz, const std::string& folder)
{
    if (const ZRESULT r = checkReadHandle(hz); r != ZR_OK) {
        return r;
    }
    return hz->unz->SetUnzipBaseDir(folder);
}

ZRESULT GetZipItem(HZIP hz, int index, ZIPENTRY* entry)
{
    if (const ZRESULT r = checkReadHandle(hz); r != ZR_OK) {
        return r;
    }
    if (entry == nullptr) {
        return ZR_ARGS;
    }
    return hz->unz->Get(index, entry);
}

ZRESULT UnzipItem(HZIP hz, int index, const std::string& name)
{
    if (const ZRESULT r = checkReadHandle(hz); r != ZR_OK) {
        return r;
    }
    return hz->unz->Unzip(index, name);
}

// Frees the handle along with its TUnzip, which closes the archive file. The handle must not be
// used afterwards.
ZRESULT CloseZipU(HZIP hz)
{
    if (const ZRESULT r = checkReadHandle(hz); r != ZR_OK) {
        return r;
    }
    delete hz;
    return ZR_OK;
}

bool IsZipHandleU(HZIP hz)
{
    return hz != nullptr && hz->flag == HZIP__::kUnzip;
}
