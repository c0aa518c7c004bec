#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

class CAbsDetect;

// What both backup list answers (0x0084, 0x32B1) are built from: the schedule of the backup
// manager and the archives of its two folders, by index.
struct SBackUpListEntry {
    std::string name;
    // Last access, local time.
    std::tm time{};
};

struct SBackUpLists {
    std::map<uint32_t, SBackUpListEntry> automatic;
    std::map<uint32_t, SBackUpListEntry> manual;
};

// The answer whose texts the scan logs with.
enum class EBackUpListAnswer : uint8_t { Old0084, New32b1 };

// Walks the backup root at any depth; a file named <name>_idx<N>.zip in a folder called
// "autoBackup" or "manualBackup" enters that table (a later file of the same index replaces the
// earlier one).
SBackUpLists scanBackUpLists(const std::string& root, EBackUpListAnswer answer);

// Writes the 24 header bytes both answers share (length and count are filled in last); false when
// the buffer cannot hold them.
bool writeBackUpListHeader(CAbsDetect& detect, uint16_t answerId, uint32_t entrySize);
