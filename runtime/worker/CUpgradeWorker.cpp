/*
 * Hands an upgrade event to a process-wide runner installed with setUpgradeRunner. A mutex guards
 * the runner, because workers on several pool threads may read it while it is being set.
 */
#include "runtime/worker/CUpgradeWorker.h"

#include "runtime/worker/CBaseEvent.h"
#include "runtime/worker/CWorkerFactory.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <typeinfo>

namespace {
const CWorkerFactory::Register<CUpgradeWorker> registerUpgradeWorker("CUpgradeWorker");

std::mutex& runnerMutex()
{
    static std::mutex mutex;
    return mutex;
}

CUpgradeWorker::UpgradeRunner& runner()
{
    static CUpgradeWorker::UpgradeRunner r;
    return r;
}
}  // namespace

void CUpgradeWorker::setUpgradeRunner(UpgradeRunner upgradeRunner)
{
    std::lock_guard<std::mutex> lock(runnerMutex());
    runner() = std::move(upgradeRunner);
}

void CUpgradeWorker::process(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return;
    }
    UpgradeRunner run;
    {
        // Copy the runner under the lock and call it outside, so a long upgrade does not block
        // other workers or setUpgradeRunner.
        std::lock_guard<std::mutex> lock(runnerMutex());
        run = runner();
    }
    // With no runner installed, or one that returns false, the event is failed. An exception from
    // the runner passes on to the manager.
    if (!run || !run(*event)) {
        const CBaseEvent& current = *event;
        spdlog::warn("{} class:{} is not an upgrade event, not processed", getName(), typeid(current).name());
        event->setFailed("not an upgrade event");
    }
}

bool CUpgradeWorker::matched(const std::shared_ptr<CBaseEvent>& event)
{
    if (event == nullptr) {
        return false;
    }
    const int type = static_cast<int>(event->getType());
    return type == 2 || type == 3 || type == 4 || type == 7;
}
