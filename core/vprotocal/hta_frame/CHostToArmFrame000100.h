#pragma once

#include "core/interface/SDetect.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Command 0x0001/0x00, the query: the request names an answer id, the answer
// class "CDetect" + four hexadecimal digits of it writes the answer, and the
// bytes go back as one short answer frame (0x00F1) or, when the request asks
// for a large answer, as answer packets (0x00F9). An unknown id answers empty.
class CHostToArmFrame000100 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kRequestCopyLength = 8234;
    static constexpr uint32_t kShortCapacity = 1536;
    static constexpr uint32_t kLargeCapacity = 65000;
    static constexpr uint16_t kShortAnswerCommand = 0x00F1;
    static constexpr std::size_t kShortAnswerHeaderLength = 8;
    static constexpr uint16_t kAnswerPacketCommand = 0x00F9;
    static constexpr std::size_t kAnswerPacketHeaderLength = 26;
    // Payload offset of the answer id.
    static constexpr std::size_t kAnswerIdOffset = 6;

    explicit CHostToArmFrame000100(std::string className);
    ~CHostToArmFrame000100() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    bool isReady() override;
    FrameList localProcess() override;

    // The answer id asked for (not the sequence number of the request).
    uint16_t getSn() const;
    // The class name that builds answer `id`: "CDetect" + four lower-case digits.
    static std::string detectClassName(uint16_t id);

    void getAnswerData(FrameList& frames, uint32_t length, const std::string& className) const;
    void getAnswerPackets(FrameList& frames, uint32_t length, const std::string& className) const;
    static std::vector<std::size_t> disassemblePackets(std::size_t length);

private:
    std::shared_ptr<SFrameWrapper> newAnswerFrame(std::vector<uint8_t>& bytes, const std::string& className) const;

    // The payload of the current request, inside the request copy.
    SDetect m_detect;
    std::unique_ptr<uint8_t[]> m_answerBuffer;
    uint32_t m_capacity = 0;
};
