/*
 * Keeps request texts in one process-wide queue behind one mutex: record appends and trims,
 * takeForTesting empties it.
 */
#include "module/base/simulator/CStandInRequests.h"

#include <spdlog/spdlog.h>

#include <deque>
#include <mutex>
#include <utility>

namespace {
std::mutex& journalMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::deque<std::string>& journal()
{
    static std::deque<std::string> entries;
    return entries;
}
}  // namespace

void CStandInRequests::record(std::string request)
{
    // Logged first, because the text is moved into the queue below.
    spdlog::info("stand-in request: {}", request);
    std::lock_guard<std::mutex> lock(journalMutex());
    journal().push_back(std::move(request));
    while (journal().size() > kMaxEntries) {
        journal().pop_front();
    }
}

std::vector<std::string> CStandInRequests::takeForTesting()
{
    std::lock_guard<std::mutex> lock(journalMutex());
    // Copied and cleared under one lock, so no request recorded in between is lost.
    std::vector<std::string> taken(journal().begin(), journal().end());
    journal().clear();
    return taken;
}
