#pragma once

#include <optional>
#include <shared_mutex>
#include <string>

// The process environment, read and changed under one lock. The program only
// reads it, but tests change it while the program's threads run, and a child
// process is spawned with the whole of it: getenv, setenv and a spawn must not
// overlap.
class CEnvironment {
public:
    // The value, empty when the variable is unset.
    static std::optional<std::string> get(const char* name);
    // The value, or "" when the variable is unset.
    static std::string text(const char* name);
    // Sets the variable, or unsets it with no value.
    static void set(const char* name, const std::optional<std::string>& value);
    // Keeps the environment unchanged while held: taken around a spawn.
    static std::shared_lock<std::shared_mutex> hold();

private:
    static std::shared_mutex& mutex();
};
