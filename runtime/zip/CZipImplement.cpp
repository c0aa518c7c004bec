/*
 * Packs a folder tree into a zip archive and unpacks archives. Packing opens m_hz, walks the tree
 * with BrowseAddZipFile and closes the handle; reading goes through openForReading, which leaves
 * m_hz open and the entry count in m_ze, and ends with closeHandle. The methods share these
 * members, so one object does one job at a time.
 */
#include "runtime/zip/CZipImplement.h"

#include "runtime/zip/TUnzip.h"
#include "runtime/zip/TZip.h"
#include "runtime/zip/ZipText.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

namespace fs = std::filesystem;

CZipImplement::CZipImplement() = default;
CZipImplement::~CZipImplement() = default;

bool CZipImplement::Zip_PackFiles(const std::string& source, const std::string& archive, ZipDeflateLevel level)
{
    return Zip_PackFiles(source, archive, std::string(), level);
}

bool CZipImplement::Zip_PackFiles(const std::string& source, const std::string& archive, const std::string& filter,
                                  ZipDeflateLevel level)
{
    if (source.empty() || archive.empty() || !FolderExist(source)) {
        return false;
    }
    const std::size_t slash = archive.rfind('/');
    // A bare name such as "a.zip" gives an empty folder, which neither exists nor can be made, so
    // the call returns false; "./a.zip" gives "./".
    const std::string folder = slash == std::string::npos ? std::string() : archive.substr(0, slash + 1);
    if (!FolderExist(folder) && !CreatedFolder(folder, false)) {
        return false;
    }
    // Kept without a trailing '/', since the relative names skip the root and one separator: under
    // "/data", "/data/etc/a" becomes "etc/a".
    m_root = source;
    if (m_root.back() == '/') {
        m_root.pop_back();
    }
    m_hz = CreateZip(archive, nullptr);
    if (m_hz == nullptr) {
        return false;
    }
    // m_zr is overwritten by each entry, so this flag remembers a failure until the end.
    m_packFailed = false;
    m_archiveDevice = 0;
    m_archiveInode = 0;
    struct stat st {};
    // Noted once the archive has been created: if it lies inside the source folder, the walk finds
    // it and must not pack it into itself. Device and inode recognise it however its path is
    // spelled.
    if (stat(archive.c_str(), &st) == 0) {
        m_archiveDevice = st.st_dev;
        m_archiveInode = st.st_ino;
    }
    BrowseAddZipFile(fs::path(source), filter, level);
    m_zr = IsZipHandleU(m_hz) ? CloseZipU(m_hz) : CloseZipZ(m_hz);
    m_hz = nullptr;
    // An archive that lacks a file or its directory must not pass as a backup.
    if (m_zr != ZR_OK) {
        m_packFailed = true;
    }
    return FileExist(archive) && !m_packFailed;
}

void CZipImplement::BrowseAddZipFile(const fs::path& folder, const std::string& filter, ZipDeflateLevel level)
{
    std::error_code ec;
    // A source that is not a folder adds nothing.
    if (!fs::is_directory(folder, ec)) {
        return;
    }
    // The error_code forms end the loop on a failure instead of throwing; the check after the loop
    // then marks the pack as failed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code statusError;
        const fs::file_status status = fs::status(entry, statusError);
        if (fs::is_directory(status)) {
            const std::string text = entry.string();
            const std::string relative = text.size() > m_root.size() + 1 ? text.substr(m_root.size() + 1) : text;
            // The filter is plain text looked for in the folder's path below the root; a hit skips
            // the folder with all it holds. With "log", both "logs" and "app/catalog" are left
            // out. File names are not tested.
            if (!filter.empty() && relative.find(filter) != std::string::npos) {
                continue;
            }
            m_zr = ZipAddFolder(m_hz, relative);
            if (m_zr != ZR_OK) {
                m_packFailed = true;
            }
            BrowseAddZipFile(entry, filter, level);
        } else if (fs::is_regular_file(status)) {
            struct stat st {};
            if (stat(entry.c_str(), &st) == 0 && st.st_dev == m_archiveDevice && st.st_ino == m_archiveInode) {
                continue;
            }
            const std::wstring full = zipUtf8ToWide(entry.string(), true).value_or(std::wstring());
            std::wstring relative;
            GetRelativePath(full, relative);
            m_zr = ZipAdd(m_hz, relative, full, level);
            if (m_zr != ZR_OK) {
                m_packFailed = true;
            }
        }
        // Dangling links, sockets, FIFOs and devices are not archived.
    }
    if (ec) {
        m_packFailed = true;
    }
}

void CZipImplement::GetRelativePath(const std::wstring& full, std::wstring& out)
{
    // Counted in wide characters, not bytes: "/a/é" is 5 bytes but 4 characters, so skipping 5 of
    // "/a/é/b" leaves "b".
    const std::size_t skip = String2WString(m_root).size() + 1;
    out = full.size() > skip ? full.substr(skip) : std::wstring();
}

std::wstring CZipImplement::String2WString(const std::string& text)
{
    return zipUtf8ToWide(text, false).value_or(std::wstring());
}

void CZipImplement::closeHandle()
{
    if (m_hz != nullptr) {
        m_zr = IsZipHandleU(m_hz) ? CloseZipU(m_hz) : CloseZipZ(m_hz);
        m_hz = nullptr;
    }
}

// On success the handle stays open and the caller must call closeHandle; on failure it is already
// closed or was never opened.
bool CZipImplement::openForReading(const std::string& archive, const std::string& target)
{
    if (target.empty() || archive.empty() || !FileExist(archive)) {
        return false;
    }
    if (!FolderExist(target) && !CreatedFolder(target, false)) {
        return false;
    }
    if (!isZipFile(archive)) {
        spdlog::info("wuq zip unpack error:it's not zip file!");
        return false;
    }
    spdlog::info("wuq zip unpack");
    m_hz = OpenZip(archive, nullptr);
    if (m_hz == nullptr) {
        return false;
    }
    m_zr = SetUnzipBaseDir(m_hz, target);
    if (m_zr != ZR_OK) {
        closeHandle();
        return false;
    }
    // Index -1 asks about the archive as a whole: m_ze.index then holds the number of entries.
    m_zr = GetZipItem(m_hz, -1, &m_ze);
    if (m_zr != ZR_OK) {
        closeHandle();
        return false;
    }
    return true;
}

std::pair<bool, std::vector<std::string>> CZipImplement::unPackFiles(const std::string& archive,
                                                                     const std::string& target)
{
    std::pair<bool, std::vector<std::string>> result{false, {}};
    if (!openForReading(archive, target)) {
        return result;
    }
    const int count = m_ze.index;
    for (int i = 0; i < count; ++i) {
        m_zr = GetZipItem(m_hz, i, &m_ze);
        m_zr = UnzipItem(m_hz, i, m_ze.name);
        if (m_zr != ZR_OK) {
            result.second.emplace_back(m_ze.name);
        }
    }
    closeHandle();
    // True means the archive was opened and walked; entries that failed are named in the second
    // part, so callers need both.
    result.first = true;
    return result;
}

bool CZipImplement::Zip_GetFile(const std::string& archive, const std::string& namePart, const std::string& target)
{
    if (!openForReading(archive, target)) {
        return false;
    }
    const int count = m_ze.index;
    bool extracted = false;
    for (int i = 0; i < count; ++i) {
        m_zr = GetZipItem(m_hz, i, &m_ze);
        // Takes the first entry, in archive order, whose name contains namePart, and tries no
        // other even if that one fails.
        if (std::string(m_ze.name).find(namePart) != std::string::npos) {
            m_zr = UnzipItem(m_hz, i, m_ze.name);
            extracted = m_zr == ZR_OK;
            break;
        }
    }
    closeHandle();
    return extracted;
}

bool CZipImplement::isZipFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::array<unsigned char, 4> head{};
    std::array<unsigned char, 4> tail{};
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // 22 bytes is the size of the end record without a comment, so an archive with a comment is
    // refused, as is one under 100 bytes. In a 100-byte file the tail is read at offset 78.
    ok = size >= 100 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(head.data(), 1, 4, f) == 4 &&
         std::fseek(f, size - 22, SEEK_SET) == 0 && std::fread(tail.data(), 1, 4, f) == 4;
    std::fclose(f);
    static constexpr std::array<unsigned char, 4> kLocal = {0x50, 0x4B, 0x03, 0x04};
    static constexpr std::array<unsigned char, 4> kEnd = {0x50, 0x4B, 0x05, 0x06};
    return ok && head == kLocal && tail == kEnd;
}

bool CZipImplement::FolderExist(const std::string& path)
{
    std::error_code ec;
    // Tests only that something is there, file or folder alike; an error counts as absent.
    return fs::exists(fs::path(path), ec);
}

bool CZipImplement::FileExist(const std::string& path)
{
    return FolderExist(path);
}

bool CZipImplement::CreatedFolder(const std::string& path, bool isFilePath)
{
    if (path.empty()) {
        return false;
    }
    // A folder path names itself (trailing '/' or not); a file path its parent.
    const std::size_t slash = isFilePath ? path.rfind('/') : path.find_last_not_of('/') + 1;
    if (slash == std::string::npos) {
        return false;
    }
    // Examples: "/a/b//" gives "/a/b"; "/" gives slash 0, as npos + 1 wraps, and so "/"; the file
    // path "/x.zip" also gives "/".
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    std::error_code ec;
    if (fs::exists(folder, ec)) {
        return true;
    }
    fs::create_directories(folder, ec);
    return !ec;
}

bool CZipImplement::RemoveFolder(const std::string& folder)
{
    RemoveFolder(fs::path(folder));
    return true;
}

void CZipImplement::RemoveFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;
    }
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code statusError;
        const fs::file_status status = fs::status(entry, statusError);
        // status looks through a link and symlink_status does not; without the second, the
        // recursion would empty the folder a link points at.
        const bool link = fs::is_symlink(fs::symlink_status(entry, statusError));
        std::error_code removeError;
        if (fs::is_directory(status)) {
            // A link to a folder goes, but what it points at stays.
            if (link) {
                fs::remove(entry, removeError);
            } else {
                RemoveFolder(entry);
            }
        } else if (fs::is_regular_file(status)) {
            fs::remove(entry, removeError);
        }
    }
    fs::remove(folder);
}
