#pragma once

#include <optional>
#include <string>

// Conversions between wide text and UTF-8, the multibyte text of names and
// paths on the device. Independent of the process locale, so that they are safe
// on any thread.

// Empty when the wide text holds a value that is not a Unicode scalar value.
std::optional<std::string> zipWideToUtf8(const std::wstring& text);
// Invalid sequences become U+FFFD when `replaceInvalid`, otherwise the result is empty.
std::optional<std::wstring> zipUtf8ToWide(const std::string& text, bool replaceInvalid);
