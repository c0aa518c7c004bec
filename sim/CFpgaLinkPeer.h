#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The FPGA side of the loopback FPGA link (VORA_FPGA_LINK=udp:127.0.0.1:<port>):
// one UDP socket on which every datagram is one Ethernet frame. It records
// every frame it receives and sends back the answers it is given, each behind
// the header the FPGAs use towards the board.
class CFpgaLinkPeer {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kMaxFrame = 65536;
    // Frames kept for frames() and the waits; the oldest go first (a long
    // run answers a request every second).
    static constexpr std::size_t kMaxRecordedFrames = 65536;

    struct Frame {
        Bytes bytes;
        sockaddr_in sender{};
    };
    // Called on the peer's thread for every frame received; answers the
    // payloads to send back (each gets the answer header).
    using Responder = std::function<std::vector<Bytes>(const Frame& frame)>;
    // Called on the peer's thread for every frame received, after recording.
    using Recorder = std::function<void(const Frame& frame)>;

    // Binds 127.0.0.1:port (0: any free port) and starts the receiving thread.
    explicit CFpgaLinkPeer(uint16_t port = 0);
    ~CFpgaLinkPeer();
    CFpgaLinkPeer(const CFpgaLinkPeer&) = delete;
    CFpgaLinkPeer& operator=(const CFpgaLinkPeer&) = delete;

    bool valid() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }

    void setResponder(Responder responder);
    void setRecorder(Recorder recorder);

    // The frames received so far (at most the last kMaxRecordedFrames), in order.
    std::vector<Frame> frames() const;
    // Waits until at least `count` frames were received; the frames then.
    std::vector<Frame> waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    // The first frame that `match` accepts, waiting up to `timeout`.
    std::optional<Frame> waitForFrame(const std::function<bool(const Frame&)>& match,
                                      std::chrono::milliseconds timeout) const;

    // Sends `payload` behind the answer header to the address the last frame
    // came from; false when no frame has come yet or the send failed.
    bool sendAnswer(const Bytes& payload);
    // Sends `frame` as it is to `to`.
    bool sendRaw(const Bytes& frame, const sockaddr_in& to);

    // destination 40:22:33:44:55:66, source 30:22:33:44:55:66, type 0x0A00,
    // 18 zero bytes, then the payload.
    static Bytes withAnswerHeader(const Bytes& payload);

private:
    void run();

    int m_fd = -1;
    uint16_t m_port = 0;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    std::vector<Frame> m_frames;
    std::optional<sockaddr_in> m_lastSender;
    Responder m_responder;
    Recorder m_recorder;
};
