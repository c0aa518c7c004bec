/*
 * Keeps the map from worker names to creator functions behind one mutex. Register objects fill it
 * through setCreator, and the worker manager calls create for its events, possibly from several
 * threads at once.
 */
#include "runtime/worker/CWorkerFactory.h"

#include "runtime/worker/CWorker.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, CWorkerFactory::Creator> creators;
};

// Function-local: registrations run before main, in any order of the translation units.
Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

CWorkerFactory::Creator CWorkerFactory::setCreator(const std::string& workerName, Creator creator)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Creator previous;
    auto it = r.creators.find(workerName);
    if (it != r.creators.end()) {
        // Take the old creator out before erasing its entry; emplace would not overwrite an
        // existing name.
        previous = std::move(it->second);
        r.creators.erase(it);
    }
    if (creator) {
        r.creators.emplace(workerName, std::move(creator));
    }
    return previous;
}

std::unique_ptr<CWorker> CWorkerFactory::create(const std::string& workerName)
{
    Creator creator;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.creators.find(workerName);
        if (it == r.creators.end()) {
            return nullptr;
        }
        // Copied so that it runs after the lock is released: a worker's constructor may then use
        // the factory without deadlock.
        creator = it->second;
    }
    return creator();
}
