/*
 * Lets readers of the environment run side by side while a change waits for exclusive access.
 */
#include "platform/CEnvironment.h"

#include <cstdlib>
#include <mutex>

std::shared_mutex& CEnvironment::mutex()
{
    static std::shared_mutex guard;
    return guard;
}

std::optional<std::string> CEnvironment::get(const char* name)
{
    std::shared_lock lock(mutex());
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied while the lock is held, since a later set() may invalidate getenv's pointer.
    return std::string(value);
}

std::string CEnvironment::text(const char* name)
{
    return get(name).value_or(std::string());
}

void CEnvironment::set(const char* name, const std::optional<std::string>& value)
{
    std::unique_lock lock(mutex());
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

std::shared_lock<std::shared_mutex> CEnvironment::hold()
{
    // The holding thread must not call set(), which would deadlock.
    return std::shared_lock(mutex());
}
