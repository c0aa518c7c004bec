/*
 * Keeps the registered link in one atomic pointer, so readers need no lock.
 */
#include "module/base/upgrade/IFlashUpgradeLink.h"

#include <atomic>

namespace {
std::atomic<IFlashUpgradeLink*> s_link{nullptr};
}

IFlashUpgradeLink* IFlashUpgradeLink::get()
{
    return s_link.load();
}

void IFlashUpgradeLink::set(IFlashUpgradeLink* link)
{
    s_link.store(link);
}
