#pragma once

#include "core/vprotocal/fta_frame/CFpgaToArmBaseFrame.h"
#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct SFrameWrapper;
struct tagSA2FCmdDeal;

// Commands about the link and the device's maintenance rather than the picture: the echo, the
// network information, FPGA flash operations, raw FPGA debug frames, the calibration shield, the
// pass-through to the receiving cards and the start of an upgrade from a USB disk. None saves or
// pushes; only the echo and the network information answer, with frames of their own.

// Echo: always the eight bytes 99 99 00 08 00 00 00 00 back to the requester.
class CHostToArmFrame999900 : public CHostToArmFrame00 {
public:
    static constexpr std::array<uint8_t, 8> kAnswer = {0x99, 0x99, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
    explicit CHostToArmFrame999900(std::string className);
    FrameList localProcess() override;
};

// Network information: the stored DHCP flag and port with the live address of "eth0", in a
// 47-byte answer of its own header.
class CHostToArmFrame00eb00 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kAnswerLength = 47;
    explicit CHostToArmFrame00eb00(std::string className);
    FrameList localProcess() override;
};

// FPGA flash operation at full speed; the sub-command (1 to 7) is the operation. The record
// carries at most kMaxData data bytes: a longer claimed length is refused rather than sent with
// bytes the host never gave.
class CHostToArmFrame009eBase : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 1086;
    static constexpr std::size_t kDataOffset = 54;
    static constexpr std::size_t kMaxData = kPayloadLength - kDataOffset;
    explicit CHostToArmFrame009eBase(std::string className);
    FrameList localProcess() override;
};

// The seven operations differ only in their sub-command, which the base reads from the request.
template <uint8_t Operation>
class CFlashOperation00 : public CHostToArmFrame009eBase {
public:
    using CHostToArmFrame009eBase::CHostToArmFrame009eBase;
};
using CHostToArmFrame009e01 = CFlashOperation00<1>;
using CHostToArmFrame009e02 = CFlashOperation00<2>;
using CHostToArmFrame009e03 = CFlashOperation00<3>;
using CHostToArmFrame009e04 = CFlashOperation00<4>;
using CHostToArmFrame009e05 = CFlashOperation00<5>;
using CHostToArmFrame009e06 = CFlashOperation00<6>;
using CHostToArmFrame009e07 = CFlashOperation00<7>;

// A raw FPGA command from payload byte 16 to the end of the received frame, at most kMaxCommand
// bytes; a longer one is refused with a log.
class CHostToArmFrame00cb00 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kSkipped = 16;
    static constexpr std::size_t kMaxCommand = 3456;
    explicit CHostToArmFrame00cb00(std::string className);
    FrameList localProcess() override;
};

// Calibration shield of every output card: mode at byte 0, the shield bytes from byte 8.
class CHostToArmFrame00ca01 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kShieldOffset = 8;
    static constexpr std::size_t kShieldLength = 19;
    explicit CHostToArmFrame00ca01(std::string className);
    FrameList localProcess() override;
};

// Pass-through to the receiving cards behind an output port. The cards' replies go to the host
// that sent the last of these commands. Block mode (flags bit 1) sends whole 1038-byte blocks
// paced at the calibration down-interval; single mode one piece, paced by its first byte.
// Nothing is ever read beyond the received frame: a short header or a claimed length beyond the
// frame is refused with a log.
class CHostToArmFrame00cd00 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kHeaderLength = 6;
    static constexpr std::size_t kBlockLength = 1038;
    static constexpr std::size_t kRefusedFrom = 3434;
    static constexpr std::size_t kLastBufferLength = 100;
    explicit CHostToArmFrame00cd00(std::string className);
    FrameList localProcess() override;

private:
    void refuse(std::size_t length);

    // Commands seen, from 1; only logged.
    uint32_t m_count = 1;
    // The head of the last frame sent on, written out when a later one is refused.
    std::array<uint8_t, kLastBufferLength> m_lastBuffer{};
};

// Selects an upgrade file found on the USB disk (byte 0 its index, byte 2 the list: 0 firmware,
// else system images) and copies it into the device, on a thread of its own. One selection at a
// time: a second while one runs is refused with a log, since both would share the one processor.
class CHostToArmFrame00a101 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 3;
    explicit CHostToArmFrame00a101(std::string className);
    FrameList localProcess() override;

    // A selection is running (for tests that wait for its end).
    static bool selecting() { return s_selecting.load(); }

private:
    static std::atomic<bool> s_selecting;
};

// Starts the upgrade of the system image copied by a selection; the processor refuses when no
// checked image is there or other upgrade work runs.
class CHostToArmFrame00a104 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame00a104(std::string className);
    FrameList localProcess() override;
};

// The Ethernet link check: a host asks (0x00AB00), the back-board FPGA is asked over SPI how the PHY
// of the main board's FPGA link is doing, and its answer (0x08/0x00) goes back to the host that asked
// last, first as the raw frame and then as compact JSON.
class CSPICheckEth2 {
public:
    static constexpr std::size_t kRequestLength = 36;

    // Sends the request over SPI.
    static void detectEth2Status();
    // The request frame and its send record, as detectEth2Status hands them on.
    static tagSA2FCmdDeal request();

    // The latest request; every later answer of the FPGA goes to its host.
    static void setRequester(std::shared_ptr<SFrameWrapper> request);
    static std::shared_ptr<SFrameWrapper> requester();
    // One reply to the latest requester, to go on the connection or to the address it asked from;
    // null while nobody asked.
    static std::shared_ptr<SFrameWrapper> replyToRequester(const uint8_t* bytes, std::size_t length);

    // Reads one pending FPGA frame from the SPI link; tests hand in a link on a fake driver.
    using AnswerReader = std::function<bool(SFrameWrapper& frame)>;
    static bool readAnswer(SFrameWrapper& frame);
    static void setAnswerReaderForTesting(AnswerReader reader);

private:
    static std::mutex s_mutex;
    static AnswerReader s_reader;
    static std::shared_ptr<SFrameWrapper> m_pfw;
};

class CHostToArmFrame00ab00 : public CHostToArmBaseFrame {
public:
    static constexpr int kAnswerWaitMs = 40;
    explicit CHostToArmFrame00ab00(std::string className);
    FrameList localProcess() override;
};

class CFpgaToArmFrame0800 : public CFpgaToArmBaseFrame {
public:
    static constexpr std::size_t kMinAnswerLength = 35;
    explicit CFpgaToArmFrame0800(std::string className);
    ~CFpgaToArmFrame0800() override;

    void setFrameWrapper(std::shared_ptr<SFrameWrapper> frame) override;
    bool isComplete() override;
    FrameList process() override;

    // The answer's values as compact JSON, keys in alphabetical order.
    static std::string statusJson(const SFrameWrapper& frame);

private:
    std::shared_ptr<SFrameWrapper> m_answer;
};
