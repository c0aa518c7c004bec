/*
 * Serves host commands that answer with fixed or network data, pass traffic to the FPGA and the
 * receiving cards, start upgrade steps or check an Ethernet link. Most handlers bound or zero-fill
 * the payload, hand it to a sender and return an empty list. The link check spans two handlers:
 * the host one stores its frame as the latest requester, sends over SPI, waits and gives what it
 * read to the parser, and the FPGA one replies to the stored requester. A mutex guards that
 * requester and the test reader, while an atomic flag limits upgrade selections to one.
 */
#include "module/htaFrame/CLinkCommands.h"

#include "core/interface/CObjectFactory.h"
#include "core/libevent/CLibevent.h"
#include "core/parser/CFtaParser.h"
#include "core/spi/CSpi.h"
#include "module/base/network/CNetworkUtils.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/CArmToRcvCardFrame.h"
#include "module/toFpgaFrame/tagSA2FCmdDeal.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/log/CLog.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Null when either the device or its helper is missing, so callers have one pointer to test.
CDeviceSimulatorHelper* linkHub()
{
    CDeviceSimulator* device = CBaseFrame::getDeviceSimulator();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

// Little-endian: bytes 34 12 give 0x1234. Reading byte by byte puts no alignment demand on the
// pointer, but two bytes must be readable.
uint16_t linkLe16(const uint8_t* b)
{
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Joins two halves, the low one first: 78 56 34 12 gives 0x5678 and 0x1234, together 0x12345678.
uint32_t linkLe32(const uint8_t* b)
{
    return linkLe16(b) | (static_cast<uint32_t>(linkLe16(b + 2)) << 16);
}

// An answer frame of the handler's own making, back on the request's way.
std::shared_ptr<SFrameWrapper> linkAnswerTo(const SFrameWrapper& request, const uint8_t* bytes, std::size_t length)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = request.channelType;
    frame->interface = request.interface;
    frame->setData(bytes, length);
    return frame;
}

// The file selection of the upgrade: the chosen file of the last listed USB disk is copied into the
// device and checked.
void selectUpgradeFile(uint16_t index, uint8_t kind)
{
    // This runs on the detached thread of CHostToArmFrame00a101, so it looks the helper up itself
    // instead of relying on a pointer held by the handler.
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    if (hub == nullptr) {
        return;
    }
    hub->getUpgradeFileProcess().startSelection(index, kind);
}

// Hands the copied system image to the platform's update service; it starts only an image whose
// copy passed its checks while no other upgrade work runs.
bool startSystemImageUpgrade()
{
    // False covers both a missing helper and a refusal by the processor; the caller cannot tell
    // them apart.
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr && hub->getUpgradeFileProcess().SystemImgUpgrade();
}

std::string linkHexText(const uint8_t* bytes, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += fmt::format(" {:02x} ", bytes[i]);
    }
    return text;
}

// Constructing this object during static initialisation enters the class in the factory under this
// string; nothing here creates the class directly.
CObjectFactory::Register1<CFpgaToArmFrame0800> s_registerEth2Answer("CFpgaToArmFrame0800");

constexpr uint16_t kEth2CheckSlot = 0x00F1;
constexpr uint8_t kEth2CheckCommand = 0x07;
constexpr uint16_t kEth2CheckBody = 20;

}  // namespace

CHostToArmFrame999900::CHostToArmFrame999900(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame999900::localProcess()
{
    // Without a request frame there is no channel or interface to send the echo to.
    if (!m_frame) {
        return {};
    }
    return {linkAnswerTo(*m_frame, kAnswer.data(), kAnswer.size())};
}

CHostToArmFrame00eb00::CHostToArmFrame00eb00(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00eb00::localProcess()
{
    if (!m_frame) {
        return {};
    }
    std::string requester = "tcp";
    // The name is used only for the log line below. With no bev the peer address is copied into a
    // sockaddr_in of its own rather than read through a cast pointer, and it becomes text only for
    // AF_INET; in the other cases "tcp" stays.
    if (m_frame->interface.bev == nullptr) {
        sockaddr_in from{};
        std::memcpy(&from, m_frame->interface.peerAddress, sizeof(from));
        char text[INET_ADDRSTRLEN] = {};
        if (from.sin_family == AF_INET && inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) != nullptr) {
            requester = text;
        }
    }
    spdlog::info("tarvik CHostToArmFrame00eb00::localProcess {} ", requester);

    // Starts as zeros: bytes 1, 3 and 24 to 46 are never written, and 6 to 20 keep their zeros
    // when the stored settings or the live state cannot be had.
    std::array<uint8_t, kAnswerLength> answer{};
    answer[0] = 0xEA;
    answer[2] = static_cast<uint8_t>(kAnswerLength);
    answer[4] = 1;
    answer[5] = 1;
    CDeviceSimulatorHelper* h = linkHub();
    if (CBasicData* basic = h != nullptr ? h->getBasicData() : nullptr) {
        const tagSNetworkSetting stored = basic->GetDeviceNetWork();
        const uint16_t storedPort = stored.port;
        answer[6] = stored.dhcp;
        // The port goes low byte first: 8080 is 0x1F90, so byte 7 gets 0x90 and byte 8 gets 0x1F.
        answer[7] = static_cast<uint8_t>(storedPort & 0xFF);
        answer[8] = static_cast<uint8_t>(storedPort >> 8);
    }
    tagSNetworkState live;
    // Address, mask and gateway fill bytes 9 to 12, 13 to 16 and 17 to 20. If the state cannot be
    // read they stay zero; the stored settings are not used in their place.
    if (CNetworkUtils::getNetworkState(live, "eth0")) {
        std::copy(live.ip, live.ip + 4, answer.begin() + 9);
        std::copy(live.mask, live.mask + 4, answer.begin() + 13);
        std::copy(live.gateway, live.gateway + 4, answer.begin() + 17);
    }
    answer[21] = 1;
    answer[22] = 2;
    // One byte is all the answer has for the device id, so an id of 0x1234 goes out as 0x34.
    answer[23] = static_cast<uint8_t>(static_cast<uint32_t>(CDifferenceTypeFactory::getNowDeviceIDByJson()) & 0xFF);
    return {linkAnswerTo(*m_frame, answer.data(), answer.size())};
}

CHostToArmFrame009eBase::CHostToArmFrame009eBase(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame009eBase::localProcess()
{
    if (!m_frame || m_frame->data == nullptr) {
        return {};
    }
    // Asking for the whole record keeps every fixed offset below inside the vector, even when the
    // host sent less.
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    const auto boardType = static_cast<ESubBoardID>(payload[2]);
    const uint16_t length = linkLe16(&payload[52]);
    if (payload[2] == 0) {
        return {};
    }
    // The limit is 1086 - 54 = 1032, so 1032 bytes pass and 1033 are refused. This must come
    // before the copy below, whose end iterator would otherwise lie past the vector.
    if (length > kMaxData) {
        spdlog::error("CHostToArmFrame009e{:02x} data length {} beyond the {} bytes of the record, refused",
                      getSubCmd(), length, kMaxData);
        return {};
    }
    // Only the claimed bytes are taken: a length of 256 copies payload bytes 54 to 309.
    const Bytes data(payload.begin() + kDataOffset,
                     payload.begin() + static_cast<std::ptrdiff_t>(kDataOffset + length));
    // Of the record, bytes 0 to 2, 12, 16 to 19, 24 to 27, 32 to 35 and those from 52 on are used;
    // the others are ignored. The operation itself comes from the frame's sub-command, not from
    // the payload.
    CArmToFpgaFrame::A2FOpFlashAllSpeed(linkLe16(&payload[0]), boardType, getSubCmd(), payload[12],
                                        linkLe32(&payload[16]), linkLe32(&payload[24]), linkLe32(&payload[32]), length,
                                        data);
    return {};
}

CHostToArmFrame00cb00::CHostToArmFrame00cb00(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00cb00::localProcess()
{
    const std::size_t payload = getPayloadLen();
    // A payload of 16 bytes or fewer holds no command after the skipped part. The test also keeps
    // the unsigned subtraction below from wrapping; 20 bytes leave a command of 4.
    if (payload <= kSkipped) {
        return {};
    }
    const std::size_t length = payload - kSkipped;
    // This bound also makes the later cast to unsigned short lossless.
    if (length > kMaxCommand) {
        spdlog::error("CHostToArmFrame00cb00 debug command of {} bytes, more than {}: refused", length, kMaxCommand);
        return {};
    }
    CArmToFpgaFrame::sendFpgaDebugCmd(getPayload() + kSkipped, static_cast<unsigned short>(length));
    return {};
}

CHostToArmFrame00ca01::CHostToArmFrame00ca01(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00ca01::localProcess()
{
    // Zero-filled where a short frame ends: the shield then reads as off.
    const Bytes payload = getDataCopiedVector(kShieldOffset + kShieldLength, 0);
    // The copy is 8 + 19 = 27 bytes long, so the shield is bytes 8 to 26. Bytes 1 to 7 are not
    // used.
    CArmToFpgaFrame::setCalibratShield(payload[0], payload.data() + kShieldOffset, static_cast<int>(kShieldLength));
    return {};
}

CHostToArmFrame00cd00::CHostToArmFrame00cd00(std::string className) : CHostToArmFrame00(std::move(className)) {}

// Logs the head of the last frame sent on and then that of the current one, so the two can be
// compared, and flushes the log. The caller must have checked m_frame and its data. The stored
// head is printed at its full 100 bytes, with zeros where the frame was shorter or none was sent
// yet.
void CHostToArmFrame00cd00::refuse(std::size_t length)
{
    CLog::sys_error("CArmToRcvCardFrame::sendToRcv, lastBuf:");
    CLog::sys_error("{}", linkHexText(m_lastBuffer.data(), m_lastBuffer.size()));
    CLog::sys_error("CArmToRcvCardFrame::sendToRcv, len={}, currBuf:", length);
    CLog::sys_error("{}",
                    linkHexText(m_frame->data.get(), std::min<std::size_t>(m_frame->bufferSize, kLastBufferLength)));
    CLog::sys_flush();
}

CBaseFrame::FrameList CHostToArmFrame00cd00::localProcess()
{
    if (!m_frame || m_frame->data == nullptr) {
        return {};
    }
    const std::size_t payloadLength = getPayloadLen();
    const uint16_t port = getDataCopied<uint16_t>(0);
    spdlog::info("CHostToArmFrame00cd00 portIdx={}, n0x00cd00Cnt={}", port, m_count++);
    CDeviceSimulatorHelper* h = linkHub();
    if (h == nullptr) {
        return {};
    }
    // The reply address is stored before the length checks, so even a command refused further down
    // directs the cards' replies to its sender.
    h->setRcvTransparentAddress(m_frame->channelType, m_frame->interface);
    if (payloadLength < kHeaderLength) {
        spdlog::error("CHostToArmFrame00cd00 {} payload bytes, shorter than the pass-through header: refused",
                      payloadLength);
        return {};
    }
    uint8_t* payload = getPayload();
    tagSSendToRcvHeader header{};
    header.port = linkLe16(payload);
    header.screen = payload[2];
    header.flags = payload[3];
    header.length = linkLe16(payload + 4);
    // The bytes really received after the header; both modes are bounded by this and not by the
    // length the header claims.
    const std::size_t present = payloadLength - kHeaderLength;
    const SGlobalPort globalPort(header.port);
    const SScreenGroupId screen(header.screen);
    // The number of blocks follows from the received bytes, not from header.length: 2100 bytes
    // give two blocks of 1038, and the last 24 are not sent. Fewer than 1038 bytes send nothing.
    if (header.flags & 0x02) {
        const std::size_t blocks = present / kBlockLength;
        // Read once, so the blocks of one command keep the same pace even if the setting changes
        // meanwhile.
        const uint16_t interval = CLibevent::m_calibrateDownInterval.load();
        spdlog::debug("CHostToArmFrame00cd00 frameDataLength:{} frameNum；{}, frameInterval:{}", present, blocks,
                      interval);
        for (std::size_t i = 0; i < blocks; ++i) {
            CArmToRcvCardFrame::sendToRcv(globalPort, screen, &header, payload + kHeaderLength + i * kBlockLength,
                                          static_cast<unsigned short>(kBlockLength), CframeIntervalUs(interval));
        }
    } else {
        const uint8_t first = present != 0 ? payload[kHeaderLength] : 0;
        // The header is a packed record: its fields are copied before they are logged.
        const uint16_t length = header.length;
        // A first byte of 0xF7 or 0xD4 selects a longer interval and, being tested first, also
        // exempts the piece from the size limit. For other pieces 3433 is the largest length
        // accepted. An empty piece counts as first byte 0.
        uint32_t interval = 1000;
        if (first == 0xF7) {
            interval = 14000;
        } else if (first == 0xD4) {
            interval = 6000;
        } else if (length >= kRefusedFrom) {
            refuse(length);
            return {};
        }
        // A claimed length below the received count is allowed and sends just that many bytes. The
        // exempted first bytes are checked here too, so the send stays inside the frame.
        if (length > present) {
            spdlog::error("CHostToArmFrame00cd00 data length {} beyond the {} bytes received: refused", length,
                          present);
            return {};
        }
        CArmToRcvCardFrame::sendToRcv(globalPort, screen, &header, payload + kHeaderLength, length,
                                      CframeIntervalUs(interval));
    }
    // Cleared first, so that a frame shorter than 100 bytes leaves no tail of its predecessor.
    // Refused commands return earlier and do not replace the stored head.
    m_lastBuffer.fill(0);
    std::copy_n(m_frame->data.get(), std::min<std::size_t>(m_frame->bufferSize, kLastBufferLength),
                m_lastBuffer.begin());
    return {};
}

// Static, so the limit of one selection holds across handler objects.
std::atomic<bool> CHostToArmFrame00a101::s_selecting{false};

CHostToArmFrame00a101::CHostToArmFrame00a101(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a101::localProcess()
{
    const Bytes payload = getDataCopiedVector(kPayloadLength, 0);
    const uint16_t index = payload[0];
    // Every non-zero list byte is folded to 1, so the processor sees only 0 or 1.
    const uint8_t kind = payload[2] != 0 ? 1 : 0;
    CDeviceSimulatorHelper* h = linkHub();
    if (h == nullptr) {
        return {};
    }
    // The exchange sets and tests the flag in one step, so two requests arriving together cannot
    // both pass. It comes after the helper check, because that early return would otherwise leave
    // the flag set.
    if (s_selecting.exchange(true)) {
        spdlog::error("CHostToArmFrame00a101 index={} kind={} refused: another selection is running", index, kind);
        return {};
    }
    try {
        // Index and kind are captured by value because the detached thread can outlive this call.
        // Both catch blocks are needed: an exception leaving a thread function terminates the
        // program.
        std::thread([index, kind] {
            try {
                selectUpgradeFile(index, kind);
            } catch (const std::exception& error) {
                spdlog::error("CHostToArmFrame00a101 selection failed: {}", error.what());
            } catch (...) {
                spdlog::error("CHostToArmFrame00a101 selection failed");
            }
            // Reached after success and failure alike, and only once the processor is no longer in
            // use by this thread.
            s_selecting = false;
        }).detach();
    } catch (const std::exception& error) {
        // If the thread cannot start, its body never runs to clear the flag, and without this line
        // each later selection would be refused.
        s_selecting = false;
        spdlog::error("CHostToArmFrame00a101 thread could not start: {}", error.what());
    }
    return {};
}

CHostToArmFrame00a104::CHostToArmFrame00a104(std::string className) : CHostToArmFrame00(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00a104::localProcess()
{
    CDeviceSimulatorHelper* h = linkHub();
    // A missing helper or a refused start returns silently, so the banner below appears only for
    // an accepted start.
    if (h == nullptr || !startSystemImageUpgrade()) {
        return {};
    }
    spdlog::error("****************************");
    spdlog::error("img start upgrade");
    spdlog::error("****************************");
    return {};
}

// ---- Ethernet link check

std::mutex CSPICheckEth2::s_mutex;
std::shared_ptr<SFrameWrapper> CSPICheckEth2::m_pfw;
CSPICheckEth2::AnswerReader CSPICheckEth2::s_reader;

// The reader is copied under the lock and called after its release, so a slow read does not block
// the other methods, and a reader may call them without deadlock. An empty reader means the real
// SPI link.
bool CSPICheckEth2::readAnswer(SFrameWrapper& frame)
{
    AnswerReader reader;
    {
        std::lock_guard lock(s_mutex);
        reader = s_reader;
    }
    return reader ? reader(frame) : CSpi::getInstance()->FpgaExtiInterupthandler(frame);
}

// Passing an empty function brings back the SPI link.
void CSPICheckEth2::setAnswerReaderForTesting(AnswerReader reader)
{
    std::lock_guard lock(s_mutex);
    s_reader = std::move(reader);
}

tagSA2FCmdDeal CSPICheckEth2::request()
{
    tagSA2FCmdDeal cmd = tagSA2FCmdDeal::make();
    cmd.setHeader(kEth2CheckSlot, Board_Back, 0, kEth2CheckBody, kEth2CheckCommand, 0);
    return cmd;
}

void CSPICheckEth2::detectEth2Status()
{
    CArmToFpgaFrame::sendSFrameWrapperSPI(request(), "detectEth2Status");
}

// Replaces the earlier requester, so later answers go to the new host only. The shared pointer
// keeps the request alive after its handler has returned.
void CSPICheckEth2::setRequester(std::shared_ptr<SFrameWrapper> request)
{
    std::lock_guard lock(s_mutex);
    m_pfw = std::move(request);
}

std::shared_ptr<SFrameWrapper> CSPICheckEth2::requester()
{
    std::lock_guard lock(s_mutex);
    return m_pfw;
}

// Takes the requester once, so channel and interface come from the same request even if another
// host asks meanwhile. Null bytes or a zero length also give null.
std::shared_ptr<SFrameWrapper> CSPICheckEth2::replyToRequester(const uint8_t* bytes, std::size_t length)
{
    const std::shared_ptr<SFrameWrapper> to = requester();
    if (!to || bytes == nullptr || length == 0) {
        return nullptr;
    }
    // The reply takes the answer road of the request: a datagram to a UDP requester's address, the
    // requester's own connection for a TCP one (which has no datagram socket to send on).
    return linkAnswerTo(*to, bytes, length);
}

// ---- Host request

CHostToArmFrame00ab00::CHostToArmFrame00ab00(std::string className) : CHostToArmBaseFrame(std::move(className)) {}

CBaseFrame::FrameList CHostToArmFrame00ab00::localProcess()
{
    // An empty payload counts as 0 and therefore starts the check; any other first byte ends it
    // here.
    const uint8_t data = getPayloadLen() != 0 ? getPayload()[0] : 0;
    spdlog::info("CHostToArmFrame00ab00::localProcess data: 0x{:x}", data);
    if (data != 0) {
        return {};
    }
    // The requester is stored before anything is sent, because the answer's handler looks it up
    // when it replies. The 40 ms wait blocks the calling thread.
    CSPICheckEth2::setRequester(m_frame);
    CSPICheckEth2::detectEth2Status();
    std::this_thread::sleep_for(std::chrono::milliseconds(kAnswerWaitMs));
    auto answer = std::make_shared<SFrameWrapper>();
    const bool read = CSPICheckEth2::readAnswer(*answer);
    spdlog::info("CHostToArmFrame00ab00::localProcess ret: {}", read);
    // The parser gets the frame only after a successful read; a failed one is logged and not tried
    // again.
    if (read) {
        CFtaParser::getInstance()->setInputFrame(answer);
    }
    return {};
}

// ---- FPGA answer

CFpgaToArmFrame0800::CFpgaToArmFrame0800(std::string className) : CFpgaToArmBaseFrame(std::move(className)) {}

CFpgaToArmFrame0800::~CFpgaToArmFrame0800() = default;

void CFpgaToArmFrame0800::setFrameWrapper(std::shared_ptr<SFrameWrapper> frame)
{
    spdlog::info("CFpgaToArmFrame0800::setFrameWrapper");
    m_answer = std::move(frame);
    // The raw reply leaves as soon as the frame is set, without the 35-byte check, so an answer
    // too short for the JSON still reaches the host in this form.
    if (m_answer && m_answer->data && m_answer->bufferSize != 0) {
        response(CSPICheckEth2::replyToRequester(m_answer->data.get(), m_answer->bufferSize));
    }
}

// More than 34 means at least 35 bytes, because the last counter read by statusJson ends at byte
// 34.
bool CFpgaToArmFrame0800::isComplete()
{
    if (m_answer && m_answer->bufferSize > kMinAnswerLength - 1) {
        return true;
    }
    spdlog::error("CFpgaToArmFrame0800::isComplete fw->bufferSize{}", m_answer ? m_answer->bufferSize : 0);
    return false;
}

// The caller must supply at least 35 bytes. The three counters are little-endian and start at
// bytes 23, 27 and 31.
std::string CFpgaToArmFrame0800::statusJson(const SFrameWrapper& frame)
{
    const uint8_t* b = frame.data.get();
    nlohmann::json status;
    status["isTimeOut"] = static_cast<unsigned>(b[18]);
    status["phyId"] = static_cast<unsigned>(linkLe16(b + 19));
    status["phyLink"] = static_cast<unsigned>(b[21]);
    status["phyConfigStatus"] = static_cast<unsigned>(b[22]);
    status["phySendPackCnt"] = linkLe32(b + 23);
    status["phyRecvPackCnt"] = linkLe32(b + 27);
    status["phyErrorPacketCnt"] = linkLe32(b + 31);
    return status.dump();
}

CBaseFrame::FrameList CFpgaToArmFrame0800::process()
{
    if (!m_answer) {
        return {};
    }
    // Checks the length again, so statusJson has its 35 bytes whether or not isComplete was asked
    // first.
    if (!m_answer->data || m_answer->bufferSize < kMinAnswerLength) {
        spdlog::error("CFpgaToArmFrame0800 fpgaPhyStatus == nullptr");
        return {};
    }
    const std::string text = statusJson(*m_answer);
    // size() does not count the terminating zero, so the host receives the bare JSON text.
    response(CSPICheckEth2::replyToRequester(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return {};
}
