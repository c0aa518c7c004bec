#pragma once

#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "core/interface/tagEReturnStatus.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Kinds of FPGA parameters; the values belong to the FPGA frame engine.
enum EFpgaParam : uint16_t;

// Text encoding a handler wants from getEncodingString.
enum EncodeMode : uint8_t { EncodeMode_GBK = 0, EncodeMode_UTF8 = 1 };

// Base of every host command handler. One object per command is created by the
// host parser and reused: setFrameWrapper decodes the header of each request
// into the fields below, process runs localProcess only for a request that is
// addressed to this unit and valid, and the frames localProcess returns are
// sent back through response.
class CHostToArmBaseFrame : public CBaseFrame {
public:
    static constexpr uint16_t kAnswerCommand = 0x00EF;
    static constexpr std::size_t kAnswerHeaderLength = 24;
    static constexpr std::size_t kAnswerMinDataLength = 12;
    static constexpr std::size_t kAnswerMaxDataLength = 16360;
    static constexpr long kSlowHandlerMs = 50;

    explicit CHostToArmBaseFrame(std::string className);
    ~CHostToArmBaseFrame() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    bool isComplete() override;
    FrameList process() override;
    void response(const std::shared_ptr<SFrameWrapper>& frame) override;
    virtual FrameList localProcess();

    // Stamps the frame's interface with the kind of host recorded for its TCP
    // connection, so that answers and pushes carry it.
    void updateConnectSource();
    void frameIsValid();

    // The standard answer 0x00EF to the current request, or empty when the
    // request asked for no answer. Data beyond 12 bytes lengthens the answer.
    std::shared_ptr<SFrameWrapper> responseSuccess(const tagEReturnStatus& status, uint16_t value, const uint8_t* data,
                                                   uint16_t length, bool flag);
    // For a delete or clear whose frame ends before the field naming its target (`needed` payload
    // bytes): its missing bytes would read as zeros and name item 0. Logs the refusal and, for a
    // command that answers (`answers`), gives the 0x00EF answer with status 10 (invalid argument)
    // when the request asked for one; a command that never answers stays silent.
    FrameList refuseShortPayload(std::size_t needed, bool answers = true);

    std::string getEncodingString(const std::string& text, EncodeMode mode) const;
    // The bytes up to the first zero byte, at most `max` of them.
    std::string getEncodingString(const uint8_t* bytes, std::size_t max, EncodeMode mode) const;

    // `size` bytes: the payload from `offset` on, zero-filled where the frame ends.
    std::vector<uint8_t> getDataCopiedVector(std::size_t size, std::size_t offset) const;

    // Payload readers; offsets count from the end of the header.
    // A zeroed T with at most min(size, sizeof(T)) payload bytes from `offset`.
    template <typename T>
    T getDataCopied(std::size_t offset, std::size_t size = static_cast<std::size_t>(-1)) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "payload records are plain bytes");
        T value{};
        std::size_t count = size < sizeof(T) ? size : sizeof(T);
        const std::size_t available = payloadAvailable(offset);
        count = count < available ? count : available;
        if (count != 0) {
            std::memcpy(&value, payloadAt(offset), count);
        }
        return value;
    }

    // The T at `offset` when the frame holds it whole, otherwise a zeroed T.
    template <typename T>
    T getCopyDataBydataOffset(std::size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "payload records are plain bytes");
        T value{};
        if (payloadAvailable(offset) < sizeof(T)) {
            assertPrintf(__LINE__);
            return value;
        }
        std::memcpy(&value, payloadAt(offset), sizeof(T));
        return value;
    }

    // `count` consecutive records from `offset`; records the frame does not
    // hold whole are skipped.
    template <typename T>
    std::vector<T> getArrDataBydataOffset(std::size_t offset, std::size_t count) const
    {
        static_assert(std::is_trivially_copyable_v<T>, "payload records are plain bytes");
        std::vector<T> result;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = offset + i * sizeof(T);
            if (payloadAvailable(at) < sizeof(T)) {
                assertPrintf(__LINE__);
                continue;
            }
            T value{};
            std::memcpy(&value, payloadAt(at), sizeof(T));
            result.push_back(value);
        }
        return result;
    }

    // As getArrDataBydataOffset, with pointers into the frame buffer. Only for
    // byte-aligned (packed) records, since the payload has no alignment.
    template <typename T>
    std::vector<T*> getRefArrDataBydataOffset(std::size_t offset, std::size_t count) const
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) == 1,
                      "records referenced in place must be byte-aligned");
        std::vector<T*> result;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = offset + i * sizeof(T);
            if (payloadAvailable(at) < sizeof(T)) {
                assertPrintf(__LINE__);
                continue;
            }
            result.push_back(reinterpret_cast<T*>(payloadAt(at)));
        }
        return result;
    }

    // A push object of class T named after its class, stamped with this
    // request's sequence number and interface.
    template <typename T>
    std::shared_ptr<T> getSharedPtrUploadObj() const
    {
        auto object = std::make_shared<T>(registeredName(typeid(T)));
        object->setCmdIDAndInterface(m_sn, m_frame ? m_frame->interface : tagSInterface{});
        return object;
    }

    // Kinds of FPGA parameters collected by handlers; emptied by every
    // construction of a handler.
    static std::set<EFpgaParam>& getSendParamFlagToFpga();

    // The request being handled.
    uint16_t getHeadLen() const { return m_headLen; }
    uint16_t getSn() const { return m_sn; }
    uint8_t getSubCmd() const { return m_subCmd; }
    uint16_t getCmd() const;
    bool isForThisUnit() const { return m_bForThisUnit; }
    bool isValid() const { return m_bValid; }
    bool isNeedAnswer() const { return m_bNeedAnswer; }
    bool isLargeAnswer() const { return m_bLargeAnswer; }
    bool isUtf8() const { return m_bUtf8; }
    // Bytes behind the header (0 when the frame ends there) and their start.
    std::size_t getPayloadLen() const { return payloadAvailable(0); }
    uint8_t* getPayload() const { return getPayloadLen() != 0 ? payloadAt(0) : nullptr; }

protected:
    // The whole received frame, header included, at debug level, 16 bytes a line.
    void dumpFrame() const;
    // The payload alone, in the same form.
    void dumpPayload() const;

    uint16_t m_headLen = 0;
    uint16_t m_sn = 0;
    uint8_t m_subCmd = 0;
    bool m_bForThisUnit = false;
    bool m_bValid = true;
    bool m_bNeedAnswer = false;
    bool m_bLargeAnswer = false;
    bool m_bUtf8 = false;

private:
    void decodeHeader();
    bool isAddressedToThisUnit() const;
    // Deciphers the frame from `start` to its end in place and checks the
    // trailing sum byte.
    bool checkEncipheredRegion(std::size_t start);

    std::size_t payloadAvailable(std::size_t offset) const;
    uint8_t* payloadAt(std::size_t offset) const;
    static void assertPrintf(int line);
    // `length` bytes at debug level, 16 a line, each line numbered from 0.
    static void dumpBytes(const uint8_t* data, std::size_t length);
    static std::string registeredName(const std::type_info& type);
};
