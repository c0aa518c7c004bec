#pragma once

#include "core/interface/CBaseFrame.h"
#include "core/interface/SDetect.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CHostToArmFrame000100;

// Base of the objects that write one numbered answer into a byte buffer. On
// the query road the query command hands it the request and a buffer it owns;
// on the push road the buffer lives inside one fill of the push object.
class CAbsDetect : public CBaseFrame {
public:
    explicit CAbsDetect(std::string className);
    ~CAbsDetect() override;

    // Keeps the wrapper of the request (query road).
    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    // Writes the answer at the start of the answer buffer and returns its
    // length in bytes; 0 when there is nothing to report.
    virtual uint32_t doDetect();

    void setHostToArmFrame000100(CHostToArmFrame000100* frame) { m_query = frame; }
    void setDetectData(SDetect* data) { m_detectData = data; }
    void setAnswerData(uint8_t* buffer, uint32_t capacity)
    {
        m_answerData = buffer;
        m_capacity = buffer != nullptr ? capacity : 0;
    }

    // A writable place of `size` bytes at `offset` in the answer buffer, or
    // null (logged) when it does not fit; the caller then skips the write.
    uint8_t* safeGetCastData(std::size_t offset, std::size_t size);
    // Little-endian writes through safeGetCastData; false when they do not fit.
    bool putU8(std::size_t offset, uint8_t value);
    bool putU16(std::size_t offset, uint16_t value);
    bool putU32(std::size_t offset, uint32_t value);
    bool putBytes(std::size_t offset, const uint8_t* bytes, std::size_t size);

    uint8_t* getAnswerData() const { return m_answerData; }
    uint32_t getCapacity() const { return m_capacity; }
    SDetect* getDetectData() const { return m_detectData; }
    uint16_t getAnswerId() const { return m_answerId; }
    CHostToArmFrame000100* getHostToArmFrame000100() const { return m_query; }

protected:
    // Copies every field under the same class name (used by IDataToHost's copy).
    CAbsDetect(const CAbsDetect& other);

    uint8_t* m_answerData = nullptr;
    uint32_t m_capacity = 0;
    SDetect* m_detectData = nullptr;
    // Set by each numbered answer class in its constructor.
    uint16_t m_answerId = 0;
    CHostToArmFrame000100* m_query = nullptr;
};
