#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// File and folder operations. Stateless and callable from any thread; failures
// come back as false, 0/-1 or an empty result, never as exceptions. Nothing
// guards one file against two callers at once.
class CFileHandler {
public:
    using path = std::filesystem::path;

    static bool FolderExist(const path& p);
    static bool FileExist(const path& p);
    // True when the path exists (any type); otherwise creates it with its parents.
    static bool CreatedFolder(const path& p);
    // Leaves an empty directory at the path; false when something else is there
    // or the old tree could not be removed.
    static bool ClearFolder(const path& p);
    static bool RemoveFolder(const path& p);
    static void RemovePath(const path& p);
    static bool RemoveFile(const path& p);
    // Replaces `to` with a copy of the regular file `from`, creating its folder.
    static bool CopyFile(const path& from, const path& to);
    // Copies, then removes the source. The source stays when the copy fails.
    static bool MoveFile(const path& from, const path& to);
    // Replaces the folder `to` with a copy of the tree of `from`.
    static bool CopyFolder(const path& from, const path& to);
    static bool Rename(const path& from, const path& to);
    // Flushes the file's data to storage.
    static bool SyncFile(const path& p);
    // Flushes the file, or the folder with every file and folder under it, to storage, and then
    // the folder that holds it, so that a copy is on the disk before its source may go. False when
    // any of them could not be flushed.
    static bool SyncTree(const path& p);
    // Tests make the flush of the paths for which `fails` says true fail (null: none fails).
    using SyncFault = bool (*)(const path& p);
    static void setSyncFaultForTesting(SyncFault fails);
    // Recursively adds read and search rights for group and others.
    static void ChmodAnyoneRX(const path& p);
    // Recursively adds every right for everyone.
    static void ChmodAllRWX(const path& p);

    // 0 when not a regular file, -1 when it cannot be examined.
    static std::int64_t GetFileSize(const path& p);
    // Modification time in seconds since the epoch; -1 when it cannot be examined.
    static std::int32_t GetLastWriteTime(const path& p);
    // Total size of the regular files of the whole tree; 0 when not a folder.
    static std::uint64_t CalculateFolderSize(const path& p);
    static std::string GetFileNameExtension(const path& p);
    static std::string GetParentPath(const path& p);
    static std::string CreatePathName(const std::string& dir, const std::string& name);
    // 32 lower-case hexadecimal characters; empty when the file cannot be read.
    static std::string GetFileMd5(const path& p);
    static std::string trim(const std::string& text);

    // Full paths of the regular files directly inside the folder.
    static std::vector<std::string> getAllFilesInFolder(const path& folder);
    // Bare names of the entries the folder reports as regular files.
    static std::vector<std::string> getAllFilesInFolderNoException(const path& folder);
    // Whether a regular file directly inside has a name in which the
    // ECMAScript regular expression `pattern` finds a match.
    static bool MatchFileNameInFolder(const path& folder, const std::string& pattern);
    // Full paths of the regular files whose path text contains `matchStr` and
    // ends with `suffix` (an empty test always passes), in walk order.
    static std::vector<std::string> getMatchingFilesRecursively(const std::string& matchStr, const std::string& suffix,
                                                                const std::string& dirPath, bool recursively);
    static std::vector<std::string> getMatchingFiles(const std::string& matchStr, const std::string& suffix,
                                                     const std::string& dirPath);
    // Folders directly inside whose full path text contains `matchStr`.
    static std::vector<std::string> getMatchingDirs(const std::string& matchStr, const std::string& dirPath);
    // Folders directly inside whose own name contains `matchStr`.
    static std::vector<std::string> getMatchingSubDirs(const std::string& matchStr, const std::string& dirPath);
    static std::vector<std::string> getDirsFormDir(const std::string& dirPath);

    // Si5345 register-file exports (C header / "Address,Data" text): the
    // register values in file order are appended to `out`. 0 parsed, 1 no such
    // file, 2 the format's marker is missing, 3 the file cannot be opened.
    // Defined in runtime/clockChip/CFileHandlerSi5345.cpp.
    static int parseSI5345File_H(const std::string& filePath, std::vector<std::uint8_t>& out);
    static int parseSI5345File_TXT(const std::string& filePath, std::vector<std::uint8_t>& out);
};
