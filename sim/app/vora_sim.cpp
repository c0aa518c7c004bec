// The chassis simulator as a program: listens for the service's FPGA link on
// a loopback UDP port and writes every frame it receives as one line
// ("<date> <time> rx <length> <hex bytes>") to a file of bounded size
// (CFrameRecord) or to standard output. With --chassis it
// answers every board-information request with that chassis' cards, and
// re-reads the file on SIGHUP (an unreadable file keeps the chassis as it
// was); otherwise it answers every frame with the --answer payloads.
#include "sim/CChassisSimulator.h"
#include "sim/CFpgaLinkPeer.h"
#include "sim/CFrameRecord.h"
#include "sim/CIpCardFirmware.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reload = 0;

void onSignal(int signal)
{
    if (signal == SIGHUP) {
        g_reload = 1;
    } else {
        g_stop = 1;
    }
}

bool parseHex(const std::string& text, CFpgaLinkPeer::Bytes& bytes)
{
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(digits.c_str() + i, "%2x", &value) != 1) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string hexLine(const CFpgaLinkPeer::Bytes& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = "rx " + std::to_string(bytes.size()) + " ";
    for (uint8_t byte : bytes) {
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0x0F];
    }
    return line;
}
}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"FPGA side of the loopback FPGA link"};
    uint16_t port = 0;
    std::string recordPath = "-";
    std::vector<std::string> answers;
    std::string chassisPath;
    app.add_option("--port", port, "UDP port on 127.0.0.1 (0: any free port)");
    app.add_option("--record", recordPath, "file that receives one line per frame ('-': standard output)");
    std::uintmax_t recordLimit = CFrameRecord::kDefaultLimit;
    app.add_option("--record-limit", recordLimit, "bytes the record file may reach before it becomes <file>.1")
        ->check(CLI::PositiveNumber);
    app.add_option("--answer", answers, "hex payload sent back behind the answer header after every frame");
    app.add_option("--chassis", chassisPath, "JSON chassis whose cards answer the board-information requests")
        ->excludes("--answer");
    CLI11_PARSE(app, argc, argv);

    std::optional<CChassis> chassis;
    if (!chassisPath.empty()) {
        std::string error;
        chassis = CChassis::loadFile(chassisPath, &error);
        if (!chassis) {
            std::cerr << "vora_sim: " << error << std::endl;
            return 2;
        }
    }

    std::vector<CFpgaLinkPeer::Bytes> payloads;
    for (const std::string& text : answers) {
        CFpgaLinkPeer::Bytes bytes;
        if (!parseHex(text, bytes)) {
            std::cerr << "vora_sim: not a hex payload: " << text << std::endl;
            return 2;
        }
        payloads.push_back(bytes);
    }

    CFrameRecord record(recordPath, recordLimit, std::cout);
    if (!record.valid()) {
        std::cerr << "vora_sim: cannot write " << recordPath << std::endl;
        return 2;
    }

    // Blocked everywhere but in sigsuspend: the peer's thread never takes
    // them, and a signal that comes early is not lost.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGHUP);
    sigprocmask(SIG_BLOCK, &handled, nullptr);

    std::unique_ptr<CChassisSimulator> simulator;
    std::unique_ptr<CFpgaLinkPeer> plainPeer;
    CFpgaLinkPeer* peer = nullptr;
    if (chassis) {
        simulator = std::make_unique<CChassisSimulator>(*chassis, port);
        peer = &simulator->peer();
    } else {
        plainPeer = std::make_unique<CFpgaLinkPeer>(port);
        plainPeer->setResponder([&](const CFpgaLinkPeer::Frame&) { return payloads; });
        peer = plainPeer.get();
    }
    if (!peer->valid()) {
        std::cerr << "vora_sim: cannot bind 127.0.0.1:" << port << std::endl;
        return 1;
    }
    // The dump shows no camera password: the URLs of the IP cards' camera lists are masked.
    peer->setRecorder([&](const CFpgaLinkPeer::Frame& frame) {
        record.write(hexLine(CIpCardFirmware::maskedForRecord(frame.bytes, CFpgaLinkPeer::kHeaderSize)));
    });
    std::cout << "vora_sim listening on 127.0.0.1:" << peer->port();
    if (chassis) {
        std::cout << ", device " << int(chassis->deviceId) << ", " << chassis->slots.size() << " slots";
    }
    std::cout << std::endl;

    sigset_t none;
    sigemptyset(&none);
    while (g_stop == 0) {
        sigsuspend(&none);
        if (g_reload != 0 && g_stop == 0) {
            g_reload = 0;
            if (!simulator) {
                continue;
            }
            std::string error;
            std::optional<CChassis> reread = CChassis::loadFile(chassisPath, &error);
            if (reread) {
                std::cout << "vora_sim: chassis re-read, " << reread->slots.size() << " slots" << std::endl;
                simulator->setChassis(std::move(*reread));
            } else {
                std::cerr << "vora_sim: chassis kept, " << error << std::endl;
            }
        }
    }
    // The peer's thread writes the record: end it before the file closes.
    simulator.reset();
    plainPeer.reset();
    return 0;
}
