/*
 * Receives datagrams on a loopback UDP socket, one frame each, and sends answers back. One thread
 * runs the loop: it records a frame, wakes the waiters, then calls the recorder and the responder
 * and sends what the responder returns. The recorded frames, the last sender and both callbacks
 * are shared under m_mutex. A wake pipe lets the destructor end the loop, which otherwise blocks
 * in poll without a time limit.
 */
#include "sim/CFpgaLinkPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

CFpgaLinkPeer::CFpgaLinkPeer(uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        // m_fd stays -1, so valid() is false and no thread starts.
        return;
    }
    // Picture packets come in bursts of thousands: with the default receive buffer a peer thread
    // slowed by a loaded machine or a sanitizer would lose some (4 MiB lost 70 of a 4096-row
    // display's 49,152 beside a second test suite). The kernel caps an ordinary request at its own
    // maximum; a process allowed to (root, as the tests run) asks past that cap.
    const int receiveBuffer = 8 * 1024 * 1024;
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof(receiveBuffer)) != 0) {
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(local);
    // getsockname reads back the port the kernel picked when `port` is 0. A failed pipe also makes
    // the peer invalid, since its thread could not be stopped.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(local.sin_port);
    // Started last: run uses the socket, the pipe and the mutex, and all of them must be ready.
    m_thread = std::thread([this] {
        // A responder or recorder that throws ends the peer, never the process.
        try {
            run();
        } catch (const std::exception& e) {
            std::cerr << "vora_sim: FPGA peer stopped: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "vora_sim: FPGA peer stopped" << std::endl;
        }
    });
}

CFpgaLinkPeer::~CFpgaLinkPeer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        // The byte makes the pipe readable, which wakes poll.
        [[maybe_unused]] const ssize_t written = write(m_wakePipe[1], &stop, 1);
        // Join before closing below, or the thread could poll a closed descriptor whose number has
        // been reused.
        m_thread.join();
    }
    for (int fd : {m_fd, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void CFpgaLinkPeer::run()
{
    Bytes buffer(kMaxFrame);
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // A signal can interrupt poll, so a failure just starts the wait again.
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // Checked before the socket, so a stop wins over datagrams still queued.
        if (fds[1].revents != 0) {
            return;
        }
        Frame frame;
        // recvfrom overwrites the size, so it is set afresh for each datagram.
        socklen_t size = sizeof(frame.sender);
        const ssize_t received =
            recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&frame.sender), &size);
        if (received < 0) {
            continue;
        }
        frame.bytes.assign(buffer.begin(), buffer.begin() + received);
        Responder responder;
        Recorder recorder;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Drops 65536 / 16 = 4096 frames in one go. Erasing from the front moves all the rest,
            // which would be costly for every single frame of a long run.
            if (m_frames.size() >= kMaxRecordedFrames) {
                m_frames.erase(m_frames.begin(), m_frames.begin() + kMaxRecordedFrames / 16);
            }
            m_frames.push_back(frame);
            m_lastSender = frame.sender;
            // Copied so that the callbacks run without the lock and may themselves call frames(),
            // sendAnswer() or the setters.
            responder = m_responder;
            recorder = m_recorder;
        }
        // Comes before the callbacks, so a waiter may see a frame whose answer has not been sent
        // yet.
        m_condition.notify_all();
        if (recorder) {
            recorder(frame);
        }
        if (responder) {
            for (const Bytes& payload : responder(frame)) {
                sendRaw(withAnswerHeader(payload), frame.sender);
            }
        }
    }
}

void CFpgaLinkPeer::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes effect from the next frame. A call already running goes on with its own copy.
    m_responder = std::move(responder);
}

void CFpgaLinkPeer::setRecorder(Recorder recorder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recorder = std::move(recorder);
}

std::vector<CFpgaLinkPeer::Frame> CFpgaLinkPeer::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

std::vector<CFpgaLinkPeer::Frame> CFpgaLinkPeer::waitForFrames(std::size_t count,
                                                               std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The result is not checked: on time-out the caller gets the frames there are and must look at
    // their number. The count is of frames kept, so it cannot pass kMaxRecordedFrames.
    m_condition.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
    return m_frames;
}

std::optional<CFpgaLinkPeer::Frame> CFpgaLinkPeer::waitForFrame(const std::function<bool(const Frame&)>& match,
                                                                std::chrono::milliseconds timeout) const
{
    std::optional<Frame> found;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait_for(lock, timeout, [&] {
        // Each wake scans again from the oldest frame, so frames received before the call match
        // too, and `match` may see one frame several times. It runs under m_mutex and must not
        // call the peer's locking methods.
        for (const Frame& frame : m_frames) {
            if (match(frame)) {
                found = frame;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool CFpgaLinkPeer::sendAnswer(const Bytes& payload)
{
    std::optional<sockaddr_in> to;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        to = m_lastSender;
    }
    return to.has_value() && sendRaw(withAnswerHeader(payload), *to);
}

bool CFpgaLinkPeer::sendRaw(const Bytes& frame, const sockaddr_in& to)
{
    // A closed or invalid socket makes sendto return -1, which differs from any frame size and so
    // gives false.
    return sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(frame.size());
}

CFpgaLinkPeer::Bytes CFpgaLinkPeer::withAnswerHeader(const Bytes& payload)
{
    static constexpr uint8_t kHeader[14] = {0x40, 0x22, 0x33, 0x44, 0x55, 0x66, 0x30,
                                            0x22, 0x33, 0x44, 0x55, 0x66, 0x0A, 0x00};
    // The zero fill supplies header bytes 14 to 31. A payload of 100 bytes gives a frame of 132.
    Bytes frame(kHeaderSize + payload.size(), 0);
    std::memcpy(frame.data(), kHeader, sizeof(kHeader));
    std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
    return frame;
}
