#pragma once

#include "support/LogTap.h"

#include <algorithm>
#include <string>
#include <vector>

// Collects what the colour maths logs while a test runs.
class ColorLogCapture {
public:
    // Each message with its line end.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> texts;
        for (LogTap::Line& line : m_capture.lines()) {
            texts.push_back(std::move(line.text) + "\n");
        }
        return texts;
    }
    bool contains(const std::string& part) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }

private:
    LogTap::Capture m_capture;
};
