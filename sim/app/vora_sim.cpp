// The chassis simulator's FPGA peer as a program: listens for the service's
// FPGA link on a loopback UDP port, writes every frame it receives as one line
// ("rx <length> <hex bytes>") to a file or standard output, and answers every
// frame with the payloads given on the command line.
#include "sim/CFpgaLinkPeer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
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
    app.add_option("--port", port, "UDP port on 127.0.0.1 (0: any free port)");
    app.add_option("--record", recordPath, "file that receives one line per frame ('-': standard output)");
    app.add_option("--answer", answers, "hex payload sent back behind the answer header after every frame");
    CLI11_PARSE(app, argc, argv);

    std::vector<CFpgaLinkPeer::Bytes> payloads;
    for (const std::string& text : answers) {
        CFpgaLinkPeer::Bytes bytes;
        if (!parseHex(text, bytes)) {
            std::cerr << "vora_sim: not a hex payload: " << text << std::endl;
            return 2;
        }
        payloads.push_back(bytes);
    }

    std::ofstream file;
    if (recordPath != "-") {
        file.open(recordPath, std::ios::app);
        if (!file) {
            std::cerr << "vora_sim: cannot write " << recordPath << std::endl;
            return 2;
        }
    }
    std::ostream& record = recordPath == "-" ? std::cout : file;
    std::mutex recordMutex;

    // Blocked everywhere but in sigsuspend: the peer's thread never takes
    // them, and a signal that comes early is not lost.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    CFpgaLinkPeer peer(port);
    if (!peer.valid()) {
        std::cerr << "vora_sim: cannot bind 127.0.0.1:" << port << std::endl;
        return 1;
    }
    peer.setRecorder([&](const CFpgaLinkPeer::Frame& frame) {
        std::lock_guard<std::mutex> lock(recordMutex);
        record << hexLine(frame.bytes) << std::endl;
    });
    peer.setResponder([&](const CFpgaLinkPeer::Frame&) { return payloads; });
    std::cout << "vora_sim listening on 127.0.0.1:" << peer.port() << std::endl;

    sigset_t none;
    sigemptyset(&none);
    while (g_stop == 0) {
        sigsuspend(&none);
    }
    return 0;
}
