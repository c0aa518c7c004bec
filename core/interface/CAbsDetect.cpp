/*
 * Writes answer fields into a byte buffer that this object points to but does not own. The integer
 * writers split a value into bytes, low byte first, and pass them to putBytes, which asks
 * safeGetCastData for the place and copies only when the whole range fits. A refused write changes
 * nothing and returns false. setAnswerData has to be called first, because without a buffer the
 * capacity counts as 0.
 */
#include "core/interface/CAbsDetect.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <utility>

namespace {
constexpr const char* kSourceName = "module/base/detectAnswer/detectAnswer";
}

CAbsDetect::CAbsDetect(std::string className) : CBaseFrame(std::move(className)) {}

CAbsDetect::CAbsDetect(const CAbsDetect& other)
    : CBaseFrame(other.getClassName()),
      m_answerData(other.m_answerData),
      m_capacity(other.m_capacity),
      m_detectData(other.m_detectData),
      m_answerId(other.m_answerId),
      m_query(other.m_query)
{
    // m_frame is a member of CBaseFrame, so it cannot stand in the initializer list. The copy
    // shares the request wrapper and points at the same answer buffer.
    m_frame = other.m_frame;
}

CAbsDetect::~CAbsDetect() = default;

void CAbsDetect::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    CBaseFrame::setFrameWrapper(std::move(frame));
}

uint32_t CAbsDetect::doDetect()
{
    return 0;
}

uint8_t* CAbsDetect::safeGetCastData(std::size_t offset, std::size_t size)
{
    const std::size_t capacity = m_answerData != nullptr ? m_capacity : 0;
    // offset + size is never formed, because a huge offset could wrap around and pass. With
    // capacity 10 and offset 8, size 2 fits, while size 4 fails since 10 - 8 = 2.
    if (capacity < offset || capacity < size || capacity - offset < size) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "T", kSourceName, __LINE__);
        return nullptr;
    }
    return m_answerData + offset;
}

bool CAbsDetect::putU8(std::size_t offset, uint8_t value)
{
    return putBytes(offset, &value, 1);
}

bool CAbsDetect::putU16(std::size_t offset, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return putBytes(offset, bytes, sizeof(bytes));
}

bool CAbsDetect::putU32(std::size_t offset, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return putBytes(offset, bytes, sizeof(bytes));
}

bool CAbsDetect::putBytes(std::size_t offset, const uint8_t* bytes, std::size_t size)
{
    uint8_t* at = safeGetCastData(offset, size);
    if (at == nullptr) {
        return false;
    }
    // memcpy must not get a null source even for 0 bytes, so an empty write skips it and still
    // succeeds.
    if (size != 0) {
        std::memcpy(at, bytes, size);
    }
    return true;
}
