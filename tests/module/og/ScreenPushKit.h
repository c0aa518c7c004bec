#pragma once

// The bytes of a screen answer's push twin for the screens it is given, and a little-endian reader
// for checking them.
#include "core/interface/CAbsDetect.h"
#include "runtime/types/SIdentifierTypes.h"

#include <cstdint>
#include <vector>

namespace screenpush {

using Bytes = std::vector<uint8_t>;

inline uint32_t le(const Bytes& bytes, std::size_t at, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

// What `detect` writes into a zero-filled buffer of `capacity` bytes.
inline Bytes fill(CAbsDetect& detect, uint32_t capacity = 65000)
{
    Bytes buffer(capacity, 0);
    detect.setAnswerData(buffer.data(), capacity);
    buffer.resize(detect.doDetect());
    return buffer;
}

// What a push of class Push writes for the screens `ids`.
template <class Push>
Bytes pushed(const char* className, const std::vector<uint8_t>& ids, uint32_t capacity = 65000)
{
    Push push(className);
    std::vector<SScreenGroupId> targets;
    for (uint8_t id : ids) {
        targets.emplace_back(id);
    }
    push.setOutputGroups(targets);
    return fill(push, capacity);
}

}  // namespace screenpush
