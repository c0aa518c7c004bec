/*
 * Splits UTF-8 text into characters by their lead bytes and adds letter spacing to the plain
 * measures a derived class supplies. Both spaced measures count characters through splitChars(),
 * so the spacing falls between exactly the pieces it yields.
 */
#include "runtime/picture/CGraphicProcessor.h"

#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>

bool CGraphicProcessor::setFont(const std::string& directory, const std::string& fileName)
{
    m_fontPath = CFileHandler::CreatePathName(directory, fileName);
    return CFileHandler::FileExist(m_fontPath);
}

std::vector<std::string_view> CGraphicProcessor::splitChars(std::string_view text)
{
    std::vector<std::string_view> chars;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<uint8_t>(text[at]);
        std::size_t length = 1;
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
        } else if (lead > 0xDF) {
            length = 3;
        }
        // A two-byte lead that is the last byte of the text becomes a piece of length 1, so `at`
        // ends exactly at the text's size.
        length = std::min(length, text.size() - at);
        chars.push_back(text.substr(at, length));
        at += length;
    }
    return chars;
}

float CGraphicProcessor::getTextsWidthWithSpace()
{
    if (m_utf8Text.empty()) {
        return 0;
    }
    // Text that is not empty has at least one character, so this cannot wrap; three characters
    // give 2 gaps.
    const uint32_t gaps = getCharCnt() - 1;
    spdlog::debug("{}: canvas text len = {} char cnt={}, textSpace={}", "getTextsWidthWithSpace", m_utf8Text.size(),
                  gaps, m_spacingSize);
    return getTextsWidth() + m_spacingSize * static_cast<float>(gaps);
}

float CGraphicProcessor::getTextsHeightWithSpace()
{
    if (m_utf8Text.empty()) {
        return 0;
    }
    const uint32_t gaps = getCharCnt() - 1;
    spdlog::debug("{}: canvas text len = {} char cnt={}, textSpace={}", "getTextsHeightWithSpace", m_utf8Text.size(),
                  gaps, m_spacingSize);
    return getTextsHeight() + m_spacingSize * static_cast<float>(gaps);
}
