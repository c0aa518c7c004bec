#pragma once

#include <cstdint>
#include <string>

// The file-system statistics of the file system that holds a path (statfs), behind one seam so that
// a test can hand in the sizes it needs.
struct SFileSystemStats {
    uint64_t blockSize = 0;
    uint64_t blocks = 0;
    // Blocks free for unprivileged users.
    uint64_t blocksAvailable = 0;
    // The unit of `blocks`, and the free blocks counting those kept for the superuser.
    uint64_t fragmentSize = 0;
    uint64_t blocksFree = 0;
};

class CFileSystemStats {
public:
    // False when the path cannot be examined; `stats` is then left as it was.
    static bool query(const std::string& path, SFileSystemStats& stats);

    using Query = bool (*)(const std::string& path, SFileSystemStats& stats);
    // Null restores the kernel's statfs.
    static void setQueryForTesting(Query query);
};
