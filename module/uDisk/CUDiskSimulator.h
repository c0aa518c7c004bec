#pragma once

#include "module/uDisk/SUDiskTypes.h"

#include <regex>
#include <string>
#include <vector>

// One mounted USB disk: its port, what blkid said of it and its mount path. The file lists are read
// from the disk each time they are asked for; the object never changes after construction.
class CUDiskSimulator {
public:
    CUDiskSimulator(EUSBID port, SUDiskBlkID identity, std::string path);

    EUSBID GetUDiskID() const { return m_port; }
    const SUDiskBlkID& GetBlkID() const { return m_identity; }
    std::string GetUDiskPath() const { return m_path; }

    std::vector<std::string> GetAllUpgradeFwNames() const;
    std::vector<std::string> GetAllUpgradeImgNames() const;
    std::vector<std::string> GetAllBackUpFileNames() const;
    // The names the pattern matches whole, in their order.
    static std::vector<std::string> lookUpFileByRegex(const std::regex& pattern, const std::vector<std::string>& names);

private:
    std::vector<std::string> namesOnDisk() const;

    EUSBID m_port;
    SUDiskBlkID m_identity;
    std::string m_path;
};
