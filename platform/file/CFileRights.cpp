/*
 * Adds permission bits to a path and the tree below it, carrying on when an entry refuses the
 * change.
 */
#include "platform/file/CFileRights.h"

#include <system_error>

namespace fs = std::filesystem;

void CFileRights::addRecursively(const fs::path& path, fs::perms rights)
{
    std::error_code ec;
    fs::permissions(path, rights, fs::perm_options::add, ec);
    // symlink_status does not follow links, so a link to a folder is not walked.
    if (!fs::is_directory(fs::symlink_status(path, ec))) {
        return;
    }
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, which would end the loop.
        std::error_code entryEc;
        if (it->is_symlink(entryEc)) {
            continue;
        }
        fs::permissions(it->path(), rights, fs::perm_options::add, entryEc);
    }
}
