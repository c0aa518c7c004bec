/*
 * Remembers a variable's earlier state before changing it and puts that state back on destruction,
 * so objects nested on one name must end in reverse order.
 */
#pragma once

#include "platform/CEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullopt, removes) one environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied before the change below, which may invalidate getenv's pointer; an empty value
        // still counts as set.
        if (const char* previous = std::getenv(name)) {
            m_previous = previous;
        }
        if (value) {
            CEnvironment::set(name, *value);
        } else {
            CEnvironment::set(name, std::nullopt);
        }
    }
    ~ScopedEnv()
    {
        if (m_previous) {
            CEnvironment::set(m_name.c_str(), *m_previous);
        } else {
            // No saved value means the variable was unset, so it is removed again.
            CEnvironment::set(m_name.c_str(), std::nullopt);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};
