/*
 * Cuts the text between two marks out of a string, with one forward search for each mark.
 */
#include "module/paramBackup/COpProcessorParamFile.h"

std::string COpProcessorParamFile::getSubstringBetween(const std::string& text, const std::string& startMark,
                                                       const std::string& endMark)
{
    const std::size_t start = text.find(startMark);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t from = start + startMark.size();
    if (endMark.empty()) {
        return text.substr(from);
    }
    // Searching from behind the start mark lets both marks be equal: `|` and `|` in `a|b|c` give
    // `b`.
    const std::size_t end = text.find(endMark, from);
    if (end == std::string::npos) {
        return {};
    }
    return text.substr(from, end - from);
}
