#include "support/ThreadCensus.h"

#include "runtime/app/CCenterManager.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"
#include "support/InProcessLoop.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace {

std::atomic<bool> g_keptOut{false};

// The process-wide owner of threads that start on first use and end with the test program: the
// centre manager with its output, upload, save and periodic threads.
struct SLifetimeOwners {
    bool centre = false;

    static SLifetimeOwners now() { return {CCenterManager::existing() != nullptr}; }
};

// Threads of process-wide owners that come back at any time: the device model's backup manager,
// which its parameter load starts, and the centre manager's settings watchers, which start their
// threads anew when the watched file is replaced. The centre manager's upload and save threads
// start with the first event loop and live to the process end; they take their names on their
// own threads, which a loaded machine may run only once a test has begun.
const std::set<std::string> kLifetimeNames = {"18CParamBackUpM", "17CLinuxFileWat", "23CActiveUpload",
                                              "25CSaveProcesso"};

// The periodic threads of this process, by id: IBaseThreads, which name their threads after their
// class's mangled, so digit-led, name. Helper and pool threads, whose names come and go with the
// work they do, are not counted.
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
    std::erase_if(threads, [](const auto& thread) {
        return thread.second.empty() || std::isdigit(static_cast<unsigned char>(thread.second.front())) == 0;
    });
    return threads;
}

// Tasks queued or running on the program's worker pool, when the centre manager exists.
std::size_t poolWorkInHand()
{
    CCenterManager* centre = CCenterManager::existing();
    CWorkerManager* workers = centre != nullptr ? centre->getWorkerManager() : nullptr;
    return workers != nullptr ? workers->getThreadPool().inHand() : 0;
}

class CensusListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_before = threadsNow();
        m_owners = SLifetimeOwners::now();
    }

    // A thread a test leaves is a suspect; it may belong to the test suite's own set-up (an event
    // loop that its tests share, started lazily), so the verdict waits for the suite's end.
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        waitForPoolWork(test);
        const SLifetimeOwners owners = SLifetimeOwners::now();
        // The threads of an owner that came into being in this test are the owner's.
        if (owners.centre && !m_owners.centre) {
            return;
        }
        for (const auto& [id, name] : threadsNow()) {
            if (m_before.count(id) == 0 && kLifetimeNames.count(name) == 0) {
                m_suspects.emplace(id, std::make_pair(name, std::string(test.test_suite_name()) + "." + test.name()));
            }
        }
    }

    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override
    {
        // Threads and tasks on their way out get a bound that holds on a loaded machine under a
        // sanitizer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::map<int, std::pair<std::string, std::string>> left = stillRunning();
        while ((!left.empty() || poolWorkInHand() != 0) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = stillRunning();
        }
        for (const auto& [id, suspect] : left) {
            ADD_FAILURE() << suspect.second << " left its thread " << suspect.first << " (" << id << ") running";
        }
        if (const std::size_t tasks = poolWorkInHand(); tasks != 0) {
            ADD_FAILURE() << suite.name() << " left " << tasks << " task(s) on the worker pool";
        }
        m_suspects.clear();
    }

private:
    // Work a test gave the program's worker pool ends before the next test: a task still running
    // pushes its progress into the captures of the tests after it. A task that is just finishing
    // is waited for, with the bound a thread on its way out gets. While an event loop that the
    // suite's tests share runs, the pool holds its start-up and what its hosts asked for: that
    // work is the suite's, and the suite's end judges it.
    static void waitForPoolWork(const ::testing::TestInfo& test)
    {
        if (InProcessLoop::running()) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (poolWorkInHand() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (const std::size_t tasks = poolWorkInHand(); tasks != 0) {
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left " << tasks
                          << " task(s) on the worker pool";
        }
    }

    std::map<int, std::pair<std::string, std::string>> stillRunning() const
    {
        const std::map<int, std::string> now = threadsNow();
        std::map<int, std::pair<std::string, std::string>> left;
        for (const auto& [id, suspect] : m_suspects) {
            const auto thread = now.find(id);
            if (thread != now.end() && thread->second == suspect.first) {
                left.emplace(id, suspect);
            }
        }
        return left;
    }

    std::map<int, std::string> m_before;
    SLifetimeOwners m_owners;
    // Thread id: its name and the test that left it.
    std::map<int, std::pair<std::string, std::string>> m_suspects;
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
