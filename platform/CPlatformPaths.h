#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one place where the program's absolute paths meet the environment, so a
// run or a test can live in a folder of its own:
//  - VORA_ROOT prefixes every path of the program's own files
//    ("/data/local/..." becomes "$VORA_ROOT/data/local/...");
//  - VORA_SYS_ROOT prefixes kernel and device paths (/dev, /sys, /proc).
// Unset, both leave the paths exactly as given.
class CPlatformPaths {
public:
    static std::string rootPath(std::string_view absolutePath);
    static std::string sysPath(std::string_view absolutePath);

    // A whole-number setting such as VORA_TCP_PORT; empty when unset or not a number.
    static std::optional<long> envNumber(const char* name);

private:
    static std::string prefixed(const char* variable, std::string_view absolutePath);
};
