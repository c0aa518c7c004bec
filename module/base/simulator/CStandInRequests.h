#pragma once

#include <cstddef>
#include <string>
#include <vector>

// STAND-IN journal: operations of subsystems that have not landed yet (preview boards, on-screen
// display pictures, background images, storage statistics, firmware upgrade events) record here what they were asked to
// do, so that the log and the tests show the request. Each owning subsystem replaces its stand-in
// and stops recording; the journal goes with the last of them.
class CStandInRequests {
public:
    // The oldest entries are dropped beyond this many.
    static constexpr std::size_t kMaxEntries = 256;

    // Logs the request at info level and keeps it.
    static void record(std::string request);
    // The kept requests, oldest first; none are kept afterwards.
    static std::vector<std::string> takeForTesting();
};
