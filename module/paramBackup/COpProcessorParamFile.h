#pragma once

#include <string>

// Operations on the processor's parameter files. Today: the text utility that the screens manager
// uses to read its saved parameters.
class COpProcessorParamFile {
public:
    // The text between the first `startMark` and the first `endMark` after it (possibly empty);
    // an empty `startMark` is found at the start, an empty `endMark` takes everything to the end.
    // Empty text when a mark is not found.
    static std::string getSubstringBetween(const std::string& text, const std::string& startMark,
                                           const std::string& endMark);
};
