#pragma once

#include "runtime/zip/ZipHandle.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Level handed through to ZipAdd: 0 stores every file, any other value
// deflates it (names of already-compressed formats are always stored).
using ZipDeflateLevel = int;

// The one way the system works with zip archives: packs a folder tree,
// unpacks an archive into a folder, extracts one entry by part of its name.
// Make one on the stack per operation; it is not for sharing between threads.
class CZipImplement {
public:
    CZipImplement();
    ~CZipImplement();
    CZipImplement(const CZipImplement&) = delete;
    CZipImplement& operator=(const CZipImplement&) = delete;

    // Packs everything under `source` (folders whose relative name contains a
    // non-empty `filter` are left out with their contents). True only when
    // every entry was added and the archive was completed.
    bool Zip_PackFiles(const std::string& source, const std::string& archive, const std::string& filter,
                       ZipDeflateLevel level);
    bool Zip_PackFiles(const std::string& source, const std::string& archive, ZipDeflateLevel level);

    // first: the archive was opened and walked to its end; second: names of
    // the entries that could not be extracted.
    std::pair<bool, std::vector<std::string>> unPackFiles(const std::string& archive, const std::string& target);

    // Extracts the first entry whose name contains `namePart`.
    bool Zip_GetFile(const std::string& archive, const std::string& namePart, const std::string& target);

    // A file that begins with a local header and ends with a comment-less end record.
    static bool isZipFile(const std::string& path);
    static bool FolderExist(const std::string& path);
    static bool FileExist(const std::string& path);
    static bool CreatedFolder(const std::string& path, bool isFilePath);
    // Removes the folder tree. Links are removed, never followed. Throws
    // std::filesystem::filesystem_error when the folder itself cannot be removed.
    static bool RemoveFolder(const std::string& folder);
    static bool RemoveFolder(const char* folder) { return RemoveFolder(std::string(folder)); }
    static void RemoveFolder(const std::filesystem::path& folder);

    void BrowseAddZipFile(const std::filesystem::path& folder, const std::string& filter, ZipDeflateLevel level);
    void GetRelativePath(const std::wstring& full, std::wstring& out);
    // UTF-8 to wide text; empty when the text is not valid UTF-8.
    static std::wstring String2WString(const std::string& text);

private:
    // Steps shared by unpacking and single extraction: checks, opens the
    // archive and reads the entry count into m_ze.index. False with the handle closed.
    bool openForReading(const std::string& archive, const std::string& target);
    void closeHandle();

    HZIP m_hz = nullptr;
    ZRESULT m_zr = ZR_OK;
    ZIPENTRY m_ze{};
    std::string m_root;
    bool m_packFailed = false;
    // Identity of the archive being written, so that packing a folder that
    // holds the archive does not feed the archive into itself.
    std::uint64_t m_archiveDevice = 0;
    std::uint64_t m_archiveInode = 0;
};
