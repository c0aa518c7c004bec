#include "support/ThreadCensus.h"

#include "runtime/app/CCenterManager.h"
#include "runtime/message/SelfMessagerThread.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_keptOut{false};

// The process-wide owners of threads that start on first use and end with the process (or, for
// the centre manager's, with the test program's end): the centre manager with its pool, output,
// upload, save and periodic threads, and one delivery thread per kind of message.
struct SLifetimeOwners {
    bool centre = false;
    uint64_t deliveryThreads = 0;

    static SLifetimeOwners now() { return {CCenterManager::existing() != nullptr, SelfMessagerThread::createdCount()}; }
};

// The threads of this process by id, with their names.
std::map<int, std::string> threadsNow()
{
    std::map<int, std::string> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return threads;
    }
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        threads[std::atoi(entry->d_name)] = name;
    }
    ::closedir(tasks);
    return threads;
}

class CensusListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_before = threadsNow();
        m_owners = SLifetimeOwners::now();
    }

    // Runs before the result printer's end of the test, so a failure here is the test's own.
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        // Threads on their way out get a bound that holds on a loaded machine under a sanitizer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::map<int, std::string> left = leftOver();
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = leftOver();
        }
        // The threads of owners that came into being in this test are theirs, not the test's.
        const SLifetimeOwners owners = SLifetimeOwners::now();
        if (owners.centre && !m_owners.centre) {
            left.clear();
        }
        for (uint64_t made = m_owners.deliveryThreads; made < owners.deliveryThreads && !left.empty(); ++made) {
            left.erase(std::prev(left.end()));
        }
        if (!left.empty()) {
            std::string names;
            for (const auto& [id, name] : left) {
                names += " " + name + " (" + std::to_string(id) + ")";
            }
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left " << left.size()
                          << " thread(s) running:" << names;
        }
    }

private:
    // Threads that were not there when the test started.
    std::map<int, std::string> leftOver() const
    {
        std::map<int, std::string> left;
        for (const auto& [id, name] : threadsNow()) {
            if (m_before.count(id) == 0) {
                left.emplace(id, name);
            }
        }
        return left;
    }

    std::map<int, std::string> m_before;
    SLifetimeOwners m_owners;
};

}  // namespace

bool ThreadCensus::keepOut()
{
    g_keptOut = true;
    return true;
}

void ThreadCensus::install()
{
    if (g_keptOut) {
        return;
    }
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // The printer reports a test's end after the census has had its say.
    ::testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new CensusListener);
    if (printer != nullptr) {
        listeners.Append(printer);
    }
}
