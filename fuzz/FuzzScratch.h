#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

// A temporary folder for one fuzz run, removed at exit. Targets that feed
// their input through files keep one as a function-local static.
struct FuzzScratch {
    std::filesystem::path folder;

    explicit FuzzScratch(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
    }
    ~FuzzScratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;
};
