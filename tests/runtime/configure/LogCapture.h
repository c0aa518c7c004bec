#pragma once

#include "support/LogTap.h"

#include <string>

// The default logger's lines ("level message") for the lifetime of the object.
class LogCapture {
public:
    std::string text() const { return m_capture.text("%l %v"); }

    // How often `needle` occurs in the captured text.
    std::size_t count(const std::string& needle) const
    {
        const std::string all = text();
        std::size_t n = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) {
            ++n;
        }
        return n;
    }

private:
    LogTap::Capture m_capture;
};
