#include "core/vprotocal/hta_frame/CHostToArmBaseFrame.h"

#include "core/interface/CDataManager.h"
#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/vprotocal/hta_frame/CHostFrameHeader.h"
#include "core/vprotocal/hta_frame/CHostLoginGate.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/log/CLogThrottle.h"
#include "runtime/utils/CAES.h"
#include "runtime/utils/CCharConvert.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {
CObjectFactory::Register1<CHostToArmBaseFrame> s_register("CHostToArmBaseFrame");

using H = CHostFrameHeader;

// Commands of group 0x00 whose payload may be enciphered.
constexpr uint16_t kCmdSetLoginNeeded = 0x0012;
constexpr uint16_t kCmdSetAccount = 0x0013;
constexpr uint16_t kCmdLogin = 0x0014;
constexpr uint16_t kCmdSetDateTime = 0x0016;
// The account name in front of an enciphered password travels in the clear.
constexpr std::size_t kPlainAccountLength = 32;

// A frame with these bytes at 5-7 is for every unit whatever its target.
constexpr uint16_t kCmdBroadcastSearch = 0x00EB;
constexpr uint8_t kBroadcastMark[3] = {0x55, 0xEE, 0xCC};

// The peer address of a frame from the network, as text.
std::string peerHost(const SFrameWrapper& frame)
{
    sockaddr_in address{};
    std::memcpy(&address, frame.interface.peerAddress, sizeof(address));
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
    return host;
}

void logLoginRefusal(const SFrameWrapper& frame)
{
    // A host from the network can send refused commands as fast as it likes: one line a minute
    // for each host, with the count of the refusals since the last one.
    static CLogThrottle refusals(CLogThrottle::kPeriodic);
    const std::string host = peerHost(frame);
    char digits[7];
    CHostFrameHeader::commandDigits(frame, digits);
    refusals.write(host, spdlog::level::warn,
                   fmt::format("CHostToArmFrame{} refused: its host {} has not logged in", digits, host));
}

void logClearLogin(const SFrameWrapper& frame)
{
    // The host gets no answer either way: this line is the only sign that its login was not
    // looked at. Throttled as the refusals are.
    static CLogThrottle clearLogins(CLogThrottle::kPeriodic);
    const std::string host = peerHost(frame);
    clearLogins.write(host, spdlog::level::warn,
                      fmt::format("CHostToArmFrame001400 from {} dropped: a login is taken only enciphered "
                                  "(header byte 9 bit 3)",
                                  host));
}
}  // namespace

CHostToArmBaseFrame::CHostToArmBaseFrame(std::string className) : CBaseFrame(std::move(className))
{
    getSendParamFlagToFpga().clear();
}

CHostToArmBaseFrame::~CHostToArmBaseFrame() = default;

std::set<EFpgaParam>& CHostToArmBaseFrame::getSendParamFlagToFpga()
{
    static std::set<EFpgaParam> kinds;
    return kinds;
}

void CHostToArmBaseFrame::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    CBaseFrame::setFrameWrapper(std::move(frame));
    updateConnectSource();
    decodeHeader();
    frameIsValid();
}

void CHostToArmBaseFrame::updateConnectSource()
{
    if (m_frame) {
        m_frame->interface.source =
            CLibevent::getInstance()->getTcpClientContextSource(m_frame->interface.bev, m_frame->interface.generation);
    }
}

void CHostToArmBaseFrame::decodeHeader()
{
    m_bForThisUnit = false;
    if (!m_frame) {
        m_bUtf8 = m_bNeedAnswer = m_bLargeAnswer = false;
        m_headLen = m_sn = 0;
        m_subCmd = 0;
        return;
    }
    const SFrameWrapper& frame = *m_frame;
    const uint8_t flags = H::flags(frame);
    m_bUtf8 = (H::u8(frame, H::kOffsetEncoding) & 0x01) != 0;
    m_bForThisUnit = isAddressedToThisUnit();
    m_headLen = H::headerLength(frame);
    m_sn = H::u16(frame, H::kOffsetSequence);
    m_subCmd = H::u8(frame, H::kOffsetSubCommand);
    m_bNeedAnswer = (flags & H::kFlagAnswerWanted) != 0;
    m_bLargeAnswer = (flags & H::kFlagLargeAnswer) != 0;
}

bool CHostToArmBaseFrame::isAddressedToThisUnit() const
{
    const SFrameWrapper& frame = *m_frame;
    if (getCmd() == kCmdBroadcastSearch && H::u8(frame, 5) == kBroadcastMark[0] &&
        H::u8(frame, 6) == kBroadcastMark[1] && H::u8(frame, 7) == kBroadcastMark[2]) {
        return true;
    }
    const uint16_t unit = H::u16(frame, H::kOffsetUnitIndex);
    if (H::flags(frame) & H::kFlagUnitBitmap) {
        // The bitmap has bits for units 0 to 255 only; a higher unit index
        // cannot be selected by it.
        if (unit >= H::kUnitBitmapLength * 8) {
            return false;
        }
        return (H::u8(frame, H::kOffsetUnitBitmap + unit / 8) >> (unit % 8)) & 0x01;
    }
    const uint16_t target = H::u16(frame, H::kOffsetTargetIndex);
    return target == H::kTargetEveryUnit || target == unit;
}

uint16_t CHostToArmBaseFrame::getCmd() const
{
    return m_frame ? H::u16(*m_frame, H::kOffsetCommand) : 0;
}

void CHostToArmBaseFrame::frameIsValid()
{
    const uint16_t command = getCmd();
    const bool enciphered = m_frame && (H::flags(*m_frame) & H::kFlagEnciphered);
    switch (command) {
        case kCmdSetLoginNeeded: m_bValid = enciphered ? checkEncipheredRegion(m_headLen) : true; break;
        case kCmdSetDateTime: m_bValid = enciphered ? checkEncipheredRegion(m_headLen) : false; break;
        case kCmdSetAccount:
            m_bValid = enciphered ? checkEncipheredRegion(m_headLen + kPlainAccountLength) : true;
            break;
        case kCmdLogin:
            m_bValid = enciphered ? checkEncipheredRegion(m_headLen + kPlainAccountLength) : false;
            if (!enciphered && m_frame) {
                logClearLogin(*m_frame);
            }
            break;
        default: m_bValid = true; break;
    }
}

bool CHostToArmBaseFrame::checkEncipheredRegion(std::size_t start)
{
    SFrameWrapper& frame = *m_frame;
    const std::size_t length = H::u16(frame, H::kOffsetLength);
    if (frame.data == nullptr || length > frame.bufferSize || length <= start ||
        !CAES::checkLength(static_cast<int>(length - start))) {
        // Left in the clear, the region could pass the sum check without ever
        // having been enciphered: only whole cipher blocks are accepted.
        spdlog::error("DealAESCmd cmd=0x{:04x} length={} enciphered from {}: not whole 16-byte blocks", getCmd(),
                      length, start);
        return false;
    }
    uint8_t* region = frame.data.get() + start;
    const std::size_t regionLength = length - start;
    CAES().DeAes(region, static_cast<int>(regionLength));
    uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < regionLength; ++i) {
        sum = static_cast<uint8_t>(sum + region[i]);
    }
    const uint8_t received = region[regionLength - 1];
    spdlog::info("DealAESCmd crcSum = {},crcSumCal = {}", received, sum);
    return received == sum;
}

bool CHostToArmBaseFrame::isComplete()
{
    return true;
}

CBaseFrame::FrameList CHostToArmBaseFrame::process()
{
    if (!m_bForThisUnit || !m_bValid) {
        return {};
    }
    if (!CHostLoginGate::admits(*m_frame, getCmd())) {
        logLoginRefusal(*m_frame);
        FrameList refusal;
        if (auto answer = responseSuccess(static_cast<tagEReturnStatus>(CHostLoginGate::kStatusLoginRequired), 0,
                                          nullptr, 0, false)) {
            refusal.push_back(answer);
        }
        return refusal;
    }
    const auto start = now();
    FrameList frames = localProcess();
    const auto costMs = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
    if (costMs < kSlowHandlerMs) {
        spdlog::info("{} localProcess costTime_ms{}", typeid(*this).name(), costMs);
    } else {
        spdlog::error("{} localProcess costTime_ms{}", typeid(*this).name(), costMs);
    }
    return frames;
}

CBaseFrame::FrameList CHostToArmBaseFrame::localProcess()
{
    return {};
}

void CHostToArmBaseFrame::response(const std::shared_ptr<SFrameWrapper>& frame)
{
    if (frame) {
        CCenterManager::getInstance()->getDataManager()->setOutputFrame(frame);
    }
}

CBaseFrame::FrameList CHostToArmBaseFrame::refuseShortPayload(std::size_t needed, bool answers)
{
    constexpr uint16_t kStatusInvalidArgument = 10;
    spdlog::error("{} payload of {} bytes does not name its target ({} needed): nothing changed", getClassName(),
                  getPayloadLen(), needed);
    FrameList frames;
    if (!answers) {
        return frames;
    }
    if (auto answer = responseSuccess(static_cast<tagEReturnStatus>(kStatusInvalidArgument), 0, nullptr, 0, true)) {
        frames.push_back(answer);
    }
    return frames;
}

std::shared_ptr<SFrameWrapper> CHostToArmBaseFrame::responseSuccess(const tagEReturnStatus& status, uint16_t value,
                                                                    const uint8_t* data, uint16_t length, bool flag)
{
    if (!m_bNeedAnswer) {
        return {};
    }
    std::size_t dataLength = data != nullptr ? length : 0;
    if (dataLength > kAnswerMaxDataLength) {
        spdlog::error("responseSuccess cmd=0x{:04x} data of {} bytes cut to {}", getCmd(), dataLength,
                      kAnswerMaxDataLength);
        dataLength = kAnswerMaxDataLength;
    }
    const std::vector<uint8_t> answer =
        H::standardAnswer(m_sn, getCmd(), m_subCmd, flag, value, static_cast<uint16_t>(status), data, dataLength);
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    if (m_frame) {
        frame->interface = m_frame->interface;
    }
    frame->setData(answer.data(), answer.size());
    frame->debug = "host_answer_immediately";
    return frame;
}

std::string CHostToArmBaseFrame::getEncodingString(const std::string& text, EncodeMode mode) const
{
    using Conversion = std::function<std::string(const std::string&)>;
    // Keyed by (request texts are UTF-8, wanted mode).
    static const std::map<std::pair<bool, int>, Conversion> table = {
        {{false, EncodeMode_UTF8}, [](const std::string& s) { return CCharConvert::GbkToUtf8(s); }},
        {{true, EncodeMode_UTF8}, [](const std::string& s) { return CCharConvert::safeGetUtf8(s); }},
        {{false, EncodeMode_GBK}, [](const std::string& s) { return s; }},
        {{true, EncodeMode_GBK}, [](const std::string& s) { return CCharConvert::Utf8ToGbk(s); }},
    };
    auto it = table.find({m_bUtf8, static_cast<int>(mode)});
    if (it == table.end()) {
        spdlog::error("Unsupported character conversion!");
        return {};
    }
    return it->second(text);
}

std::string CHostToArmBaseFrame::getEncodingString(const uint8_t* bytes, std::size_t max, EncodeMode mode) const
{
    std::string text;
    if (bytes != nullptr) {
        const auto* chars = reinterpret_cast<const char*>(bytes);
        text.assign(chars, strnlen(chars, max));
    }
    return getEncodingString(text, mode);
}

std::vector<uint8_t> CHostToArmBaseFrame::getDataCopiedVector(std::size_t size, std::size_t offset) const
{
    std::vector<uint8_t> result(size, 0);
    const std::size_t available = payloadAvailable(offset);
    const std::size_t count = size < available ? size : available;
    if (count != 0) {
        std::memcpy(result.data(), payloadAt(offset), count);
    }
    return result;
}

std::size_t CHostToArmBaseFrame::payloadAvailable(std::size_t offset) const
{
    if (!m_frame || m_frame->data == nullptr) {
        return 0;
    }
    const std::size_t size = m_frame->bufferSize;
    if (m_headLen > size || offset >= size - m_headLen) {
        return 0;
    }
    return size - m_headLen - offset;
}

uint8_t* CHostToArmBaseFrame::payloadAt(std::size_t offset) const
{
    return m_frame->data.get() + m_headLen + offset;
}

void CHostToArmBaseFrame::dumpFrame() const
{
    if (!m_frame || m_frame->data == nullptr) {
        return;
    }
    if (!spdlog::should_log(spdlog::level::debug)) {
        return;
    }
    // Neither a login account or password nor a camera URL's password is ever dumped.
    const std::vector<uint8_t> bytes = CHostLoginGate::withoutCredentials(m_frame->data.get(), m_frame->bufferSize);
    dumpBytes(bytes.data(), bytes.size());
}

void CHostToArmBaseFrame::dumpPayload() const
{
    if (spdlog::should_log(spdlog::level::debug) && m_frame && m_frame->data != nullptr) {
        const std::vector<uint8_t> bytes = CHostLoginGate::withoutCredentials(m_frame->data.get(), m_frame->bufferSize);
        const std::size_t start = std::min<std::size_t>(m_headLen, bytes.size());
        dumpBytes(bytes.data() + start, bytes.size() - start);
        return;
    }
    dumpBytes(getPayload(), getPayloadLen());
}

void CHostToArmBaseFrame::dumpBytes(const uint8_t* data, std::size_t length)
{
    if (!spdlog::should_log(spdlog::level::debug) || data == nullptr) {
        return;
    }
    constexpr std::size_t kLineLength = 16;
    for (std::size_t offset = 0, line = 0; offset < length; offset += kLineLength, ++line) {
        std::string bytes;
        const std::size_t end = std::min<std::size_t>(offset + kLineLength, length);
        for (std::size_t i = offset; i < end; ++i) {
            bytes += fmt::format(" {:02x}", data[i]);
        }
        spdlog::debug(" 0x{:02x}: {}", line, bytes);
    }
}

void CHostToArmBaseFrame::assertPrintf(int line)
{
    spdlog::error("ASSERT_PRINTF: {} {}:{}", "", "core/vprotocal/hta_frame/htaFrame", line);
}

std::string CHostToArmBaseFrame::registeredName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
    std::free(demangled);
    // Registered names carry no namespace.
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}
