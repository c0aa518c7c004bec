/*
 * Reads file-system sizes from statfs or from a replacement function, held in an atomic pointer so
 * it can be swapped while other threads query.
 */
#include "platform/file/CFileSystemStats.h"

#include <sys/statfs.h>

#include <atomic>

namespace {
std::atomic<CFileSystemStats::Query> g_query{nullptr};
}  // namespace

bool CFileSystemStats::query(const std::string& path, SFileSystemStats& stats)
{
    // Loaded once, so the pointer tested is the one called even if it is reset meanwhile.
    if (Query injected = g_query.load()) {
        return injected(path, stats);
    }
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) {
        return false;
    }
    stats.blockSize = static_cast<uint64_t>(info.f_bsize);
    stats.blocks = static_cast<uint64_t>(info.f_blocks);
    stats.blocksAvailable = static_cast<uint64_t>(info.f_bavail);
    stats.fragmentSize = static_cast<uint64_t>(info.f_frsize);
    stats.blocksFree = static_cast<uint64_t>(info.f_bfree);
    return true;
}

void CFileSystemStats::setQueryForTesting(Query query)
{
    g_query.store(query);
}
