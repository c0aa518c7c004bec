/*
 * Writes the new content to a temporary file, syncs and closes it, then renames it over the
 * target; syncing before the rename keeps the new name from pointing at data not yet stored.
 */
#include "platform/file/CAtomicFile.h"

#include "platform/fd/UniqueFd.h"
#include "platform/file/CStorageSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

bool CAtomicFile::writeAll(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may accept fewer bytes than asked, so the loop continues from the new position.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CAtomicFile::write(const std::string& path, const std::string& content)
{
    const std::filesystem::path target(path);
    // Staying in the target's folder keeps the rename within one file system. For /a/b.json the
    // template is /a/.b.json.XXXXXX, whose X's mkostemp replaces.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return false;
    }
    const bool written = writeAll(fd.get(), content.data(), content.size()) && CStorageSync::file(fd.get());
    const bool closed = fd.close();
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is synced.
    const std::string folder = target.parent_path().string();
    const UniqueFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd) {
        // The new content is already in place, so this result does not change the answer.
        CStorageSync::file(folderFd.get());
    }
    return true;
}
