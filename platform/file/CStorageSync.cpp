/*
 * Runs each flush only while one process-wide atomic switch is on. With it off, file() returns
 * true without looking at the descriptor, so callers carry on as after a real flush.
 */
#include "platform/file/CStorageSync.h"

#include <unistd.h>

#include <atomic>

namespace {
std::atomic<bool> g_enabled{true};
}  // namespace

bool CStorageSync::file(int fd)
{
    return !g_enabled.load(std::memory_order_relaxed) || ::fsync(fd) == 0;
}

void CStorageSync::fileSystemOf(int fd)
{
    if (g_enabled.load(std::memory_order_relaxed)) {
        ::syncfs(fd);
    }
}

void CStorageSync::all()
{
    if (g_enabled.load(std::memory_order_relaxed)) {
        ::sync();
    }
}

void CStorageSync::setEnabled(bool enabled)
{
    g_enabled.store(enabled);
}

bool CStorageSync::enabled()
{
    return g_enabled.load();
}
