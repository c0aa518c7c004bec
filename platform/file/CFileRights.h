#pragma once

#include <filesystem>

// Permission bits of files and folder trees.
class CFileRights {
public:
    // Adds `rights` to the path and, when it is a folder, to everything below it. Symbolic links met
    // on the way are left alone, as chmod -R does; entries that cannot be changed are skipped.
    static void addRecursively(const std::filesystem::path& path, std::filesystem::perms rights);
};
