// Arbitrary bytes as a run of FPGA answer frames, each handed to the parser of
// its channel as the event loop does (raw link, SPI, and the RK module's I2C
// link). The input is a sequence of records: one byte selecting the channel,
// a little-endian u16 length, then that many frame bytes (cut at the end of
// the input).
//
// Behind the parser stands the device model of the demo chassis with a card of
// every family (FuzzDemoChassis.h), so that board information, IP-card reports
// and back-board flash reads reach the cards they name. Each input gets parsers
// of its own (no half-collected answer of one input is completed by the next),
// and after it the chassis reports its cards again and the IP cards' camera
// lists are emptied, so that what one input pulled or stored is gone.
//
// Run with VORA_FUZZ_SEEDS_OUT=<folder>, the target writes seeds built from the
// simulator's chassis and ends: board information of every card family, a report
// of each kind from the IP card and a whole back-board flash read.
#include "FuzzDemoChassis.h"
#include "FuzzOutputCard.h"
#include "core/interface/CBaseFrame.h"
#include "core/interface/SFrameWrapper.h"
#include "core/parser/CAbstractParser.h"
#include "core/vprotocal/fta_frame/CFpgaToArmFrame0a.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/IPx2/CIpcBoardData.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kIpCardType = 0x24;
constexpr uint16_t kBackBoardSlot = 241;
constexpr uint8_t kBackBoardType = 0xF1;
// The command byte of an answer, behind its 16-byte link header.
constexpr std::size_t kOffsetCommand = 16;

// The demo chassis with every card family, and the fan-control boards of the larger chassis.
CChassis everyFamily()
{
    CChassis chassis = fuzzchassis::fullChassis();
    const CChassis large = fuzzchassis::chassisFile(41);
    chassis.slots[8192] = large.slots.at(8192);
    return chassis;
}

void setUpChassis()
{
    spdlog::set_level(spdlog::level::off);
    fuzzchassis::prepareProcess("fpga-answer-fuzz");
    // The service's centre manager gives the FPGA answer handlers the device model; without the
    // rest of the service, the harness does that itself.
    CBaseFrame::setDeviceSimulatorHook([] { return CDeviceSimulator::getInstance(); });
    CFpgaToArmFrame0a::setReceiverHook(
        []() -> IFrame0AUpdate* { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper(); });
    fuzzcards::registerOutputCard();
    CDeviceSimulator::getInstance()->createSubBoardSimulator(1, Board_RJ45x8Netport, BoardSet_Output, 1);
    fuzzchassis::putInService(everyFamily());
}

void resetChassis(bool boardInformation)
{
    static const CChassis chassis = everyFamily();
    // Only board information puts cards in or out of service.
    if (boardInformation) {
        fuzzchassis::putInService(chassis);
    }
    CIpcBoardData& cameras = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getIpcBoardData();
    cameras.ClearIpBoardIpcInfo();
    cameras.ClearDetectIpBoardSearchInfoCnt();
    cameras.ClearDetectIpBoardVerifyInfoCnt();
}

void put16(Bytes& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// An answer's 16-byte link header: sender slot, board type, body length.
Bytes answerFrame(std::size_t length, uint16_t slot, uint8_t boardType, uint8_t command, uint8_t subCommand)
{
    Bytes frame(length, 0);
    put16(frame, 1, slot);
    frame[6] = boardType;
    put16(frame, 14, static_cast<uint16_t>(length - 16));
    frame[16] = command;
    frame[17] = subCommand;
    return frame;
}

// One packet of an IP-card report (0x0801): transfer length at 22, indexed packets (kind 2 at
// 24), packet count and index at 32 and 34, the report kind at 36, the payload length at 40.
Bytes ipReportPacket(uint8_t kind, uint16_t count, uint16_t index, const Bytes& payload)
{
    Bytes frame = answerFrame(42 + payload.size(), kDemoIpCardSlot, kIpCardType, 0x08, 0x01);
    put16(frame, 22, static_cast<uint16_t>(frame.size() - 24));
    frame[24] = 2;
    put16(frame, 32, count);
    put16(frame, 34, index);
    frame[36] = kind;
    put16(frame, 40, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 42);
    return frame;
}

// One piece of a back-board flash read (0x9E): the sub-command length at 58 counts the 8 bytes
// of the sub-header and the data, which starts at 68.
Bytes flashReadPiece(uint8_t operation, const Bytes& data)
{
    Bytes frame = answerFrame(68 + data.size(), kBackBoardSlot, kBackBoardType, 0x9E, operation);
    put16(frame, 58, static_cast<uint16_t>(8 + data.size()));
    std::copy(data.begin(), data.end(), frame.begin() + 68);
    return frame;
}

void writeSeed(const std::filesystem::path& folder, const std::string& name, const std::vector<Bytes>& frames)
{
    Bytes records;
    for (const Bytes& frame : frames) {
        records.push_back(0);  // the raw link
        records.push_back(static_cast<uint8_t>(frame.size()));
        records.push_back(static_cast<uint8_t>(frame.size() >> 8));
        records.insert(records.end(), frame.begin(), frame.end());
    }
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
}

void writeSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // Board information, one card per seed (each reported four times, as a card is believed at
    // its fourth report), and the whole chassis in one answer.
    const CChassis chassis = everyFamily();
    for (const auto& [slot, card] : chassis.slots) {
        CChassis one;
        one.deviceId = chassis.deviceId;
        one.slots[slot] = card;
        std::vector<Bytes> frames;
        const auto answer = CBoardInfoPacketBuilder::burst(one.records());
        for (int report = 0; report < 4; ++report) {
            frames.insert(frames.end(), answer.begin(), answer.end());
        }
        char name[32];
        std::snprintf(name, sizeof(name), "board_info_%u_0x%02x", static_cast<unsigned>(slot),
                      static_cast<unsigned>(card.boardType));
        writeSeed(folder, name, frames);
    }
    writeSeed(folder, "board_info_every_family", CBoardInfoPacketBuilder::burst(chassis.records()));
    // Camera reports of the IP card: verify results, search results and camera information, in
    // two packets each.
    for (uint8_t kind = 1; kind <= 3; ++kind) {
        writeSeed(folder, "ip_report_kind_" + std::to_string(kind),
                  {ipReportPacket(kind, 2, 0, Bytes(24, kind)), ipReportPacket(kind, 2, 1, Bytes(24, 0x10))});
    }
    // A back-board flash read of a whole 2560-byte image, in three pieces.
    writeSeed(folder, "flash_read_image",
              {flashReadPiece(7, Bytes(1024, 0x11)), flashReadPiece(7, Bytes(1024, 0x22)),
               flashReadPiece(7, Bytes(512, 0x33))});
    std::printf("fpga_answer_fuzz: seeds in %s\n", folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = std::getenv("VORA_FUZZ_SEEDS_OUT")) {
        writeSeeds(folder);
        std::exit(0);
    }
    setUpChassis();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr EFrameChannelType kChannels[] = {FrameChannelType_FTA_LAN, FrameChannelType_FTA_SPI,
                                               FrameChannelType_IIC7};
    // The FPGA parser and the RK parser keep one handler per command; fresh ones per input.
    CAbstractParser fpgaParser;
    CAbstractParser rkParser;
    bool boardInformation = false;
    size_t at = 0;
    while (size - at >= 3) {
        const EFrameChannelType channel = kChannels[data[at] % 3];
        const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        at += 3;
        auto frame = std::make_shared<SFrameWrapper>();
        frame->channelType = channel;
        frame->setData(data + at, length);
        at += length;
        boardInformation = boardInformation || (length > kOffsetCommand && data[at - length + kOffsetCommand] == 0x0A);
        (channel == FrameChannelType_IIC7 ? rkParser : fpgaParser).setInputFrame(frame);
    }
    resetChassis(boardInformation);
    return 0;
}
