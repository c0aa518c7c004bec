/*
 * Answers a host query by letting a class chosen at run time write the bytes. setFrameWrapper must
 * run first: it swaps the request for a zero-padded copy and points m_detect at the payload inside
 * it. localProcess then reads the answer id, creates the matching CAbsDetect object, lends it the
 * answer buffer and wraps what it wrote into one short frame or several packets. The buffer lives
 * only for the length of that call, while the request copy stays until the frame lets go of it.
 */
#include "core/vprotocal/hta_frame/CHostToArmFrame000100.h"

#include "core/interface/CAbsDetect.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/IDataToHost.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmFrame000100> s_register("CHostToArmFrame000100");

using H = CHostFrameHeader;

constexpr const char* kSourceName = "module/base/detectAnswer/htaframe0001_0";
constexpr long kSlowQueryMs = 50;
}  // namespace

CHostToArmFrame000100::CHostToArmFrame000100(std::string className) : CHostToArmFrame00(std::move(className)) {}

CHostToArmFrame000100::~CHostToArmFrame000100() = default;

void CHostToArmFrame000100::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    // The base goes first: it decodes the header, which gives the m_headLen used below, while the
    // frame still has its received size.
    CHostToArmFrame00::setFrameWrapper(std::move(frame));
    // This object is reused, so the old view is dropped before the early return; otherwise it
    // would still point into the previous request's copy.
    m_detect = SDetect();
    if (!m_frame) {
        return;
    }
    const std::size_t received = m_frame->data != nullptr ? m_frame->bufferSize : 0;
    // A fixed-size zero-padded copy: a short request is answered all the same, the fields it did
    // not carry (its answer id included) reading as 0.
    auto copy = std::make_unique<uint8_t[]>(kRequestCopyLength);
    // Bytes of a request beyond kRequestCopyLength are cut off here.
    const std::size_t kept = std::min(received, kRequestCopyLength);
    if (kept != 0) {
        std::memcpy(copy.get(), m_frame->data.get(), kept);
    }
    // The frame is shared, so each holder of it sees the padded copy and its new size from here
    // on. The bytes had to be copied before this, as the assignment lets go of the old buffer.
    m_frame->data = std::move(copy);
    m_frame->bufferSize = kRequestCopyLength;
    // The header length comes from the request and may exceed the copy; the cap keeps the
    // subtraction below from wrapping round and leaves an empty payload instead.
    const std::size_t headLen = std::min<std::size_t>(m_headLen, kRequestCopyLength);
    m_detect = SDetect(m_frame->data.get() + headLen, kRequestCopyLength - headLen);
    if (received < headLen + kAnswerIdOffset + 2) {
        // The host's mistake: said once. Answer 0 has no class and is answered empty.
        spdlog::warn("CHostToArmFrame000100: a query of {} bytes ends before its whole answer id, read as {:04x}",
                     received, getSn());
    }
}

bool CHostToArmFrame000100::isReady()
{
    return true;
}

uint16_t CHostToArmFrame000100::getSn() const
{
    const std::size_t length = (m_frame && m_frame->data != nullptr) ? m_frame->bufferSize : 0;
    // Once setFrameWrapper has padded the frame to 8234 bytes, this holds only for a missing frame
    // or a header length above 8216: 8234 - 8217 leaves 17 payload bytes, one too few.
    if (length == 0 || length < m_headLen || length < 18 || length - m_headLen <= 17) {
        spdlog::error("ASSERT_PRINTF: {} {}:{}", "", kSourceName, __LINE__);
        return 0;
    }
    return H::u16(*m_frame, m_headLen + kAnswerIdOffset);
}

std::string CHostToArmFrame000100::detectClassName(uint16_t id)
{
    // Both bytes are padded to two digits, so 0x0a3f gives "CDetect0a3f" and 5 gives
    // "CDetect0005".
    return fmt::format("CDetect{:02x}{:02x}", id >> 8, id & 0xFF);
}

CBaseFrame::FrameList CHostToArmFrame000100::localProcess()
{
    m_capacity = isLargeAnswer() ? kLargeCapacity : kShortCapacity;
    m_answerBuffer = std::make_unique<uint8_t[]>(m_capacity);  // zeroed

    const auto start = now();
    const uint16_t sn = getSn();
    const std::string className = detectClassName(sn);
    spdlog::debug("tarvik CHostToArmFrame000100 detectStr = {}", className);

    // Stays 0 when no answer object is made; a short answer is then the bare 8-byte header.
    uint32_t length = 0;
    // Answer 0 is what a request without an answer id asks for; no class builds it.
    if (auto detect = sn == 0 ? nullptr : CObjectFactory::createSharedPtrObject<CAbsDetect>(className)) {
        // The answer object borrows raw pointers to this handler, m_detect and the buffer, so all
        // of them are set before doDetect. It must not touch the buffer afterwards, because the
        // buffer is released further down.
        detect->setHostToArmFrame000100(this);
        detect->setDetectData(&m_detect);
        detect->setAnswerData(m_answerBuffer.get(), m_capacity);
        detect->setFrameWrapper(m_frame);
        length = detect->doDetect();
        if (length > m_capacity) {
            // Never send bytes from beyond the answer buffer.
            spdlog::error("{} doDetect answered {} bytes, more than {}", className, length, m_capacity);
            length = m_capacity;
        }
    }

    FrameList frames;
    if (isLargeAnswer()) {
        getAnswerPackets(frames, length, className);
    } else {
        getAnswerData(frames, length, className);
    }

    // Both builders have copied their bytes out by now, and without a buffer they would build from
    // zero bytes.
    m_answerBuffer.reset();
    const auto costMs = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
    const std::string digits = fmt::format("{:04x}", sn);
    if (costMs >= kSlowQueryMs) {
        spdlog::warn("CHostToArmFrame000100::localProcess sn={} time={} ms", digits, costMs);
    } else {
        spdlog::debug("CHostToArmFrame000100::localProcess sn={} time={} ms", digits, costMs);
    }
    return frames;
}

std::vector<std::size_t> CHostToArmFrame000100::disassemblePackets(std::size_t length)
{
    return IDataToHost::disassemblePackets(length);
}

std::shared_ptr<SFrameWrapper> CHostToArmFrame000100::newAnswerFrame(std::vector<uint8_t>& bytes,
                                                                     const std::string& className) const
{
    auto frame = std::make_shared<SFrameWrapper>();
    if (m_frame) {
        // The answer takes over the request's interface and channel, so it carries the same route.
        frame->interface = m_frame->interface;
        frame->channelType = m_frame->channelType;
    }
    frame->setData(bytes.data(), bytes.size());
    frame->debug = className;
    return frame;
}

void CHostToArmFrame000100::getAnswerData(FrameList& frames, uint32_t length, const std::string& className) const
{
    const std::size_t available = m_answerBuffer ? m_capacity : 0;
    // Limits the copy to what the buffer holds, or to nothing when there is no buffer.
    const std::size_t n = std::min<std::size_t>(length, available);
    std::vector<uint8_t> bytes(n + kShortAnswerHeaderLength, 0);
    H::putU16(&bytes[0], kShortAnswerCommand);
    bytes[2] = 0x00;
    // The length field counts the header too: 100 answer bytes give 108. Even the large capacity
    // of 65000 plus 8 fits its 16 bits.
    H::putU16(&bytes[3], static_cast<uint16_t>(bytes.size()));
    if (n != 0) {
        std::memcpy(&bytes[kShortAnswerHeaderLength], m_answerBuffer.get(), n);
    }
    frames.push_back(newAnswerFrame(bytes, className));
}

void CHostToArmFrame000100::getAnswerPackets(FrameList& frames, uint32_t length, const std::string& className) const
{
    const std::size_t available = m_answerBuffer ? m_capacity : 0;
    const std::size_t n = std::min<std::size_t>(length, available);
    const std::vector<std::size_t> sizes = disassemblePackets(n);
    const std::size_t count = sizes.size();
    // The total covers the header of each packet as well: 3000 answer bytes split in two give 3000
    // + 2 * 26 = 3052. Each packet repeats this same total, while its own length goes at offset 3.
    const uint32_t total = static_cast<uint32_t>(n + kAnswerPacketHeaderLength * count);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = sizes[i];
        std::vector<uint8_t> bytes(size + kAnswerPacketHeaderLength, 0);
        H::putU16(&bytes[0], kAnswerPacketCommand);
        bytes[2] = 0x01;
        H::putU16(&bytes[3], static_cast<uint16_t>(bytes.size()));
        H::putU32(&bytes[8], total);
        H::putU16(&bytes[12], static_cast<uint16_t>(count));
        H::putU16(&bytes[14], static_cast<uint16_t>(i));
        // This is the request's sequence number from its header, not getSn, which in this class
        // gives the answer id.
        H::putU16(&bytes[16], m_frame ? H::u16(*m_frame, H::kOffsetSequence) : 0);
        if (size != 0) {
            std::memcpy(&bytes[kAnswerPacketHeaderLength], m_answerBuffer.get() + offset, size);
        }
        // Packets take consecutive slices of the buffer, so the sizes must not add up to more than
        // n.
        offset += size;
        frames.push_back(newAnswerFrame(bytes, className));
    }
}
