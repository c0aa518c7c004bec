/*
 * Speaks just enough of the websocket protocol over one blocking loopback socket for a test to
 * talk to a server. The constructor connects and upgrades, sendText() and receiveText() then trade
 * frames through writeAll() and readExact(), and close() ends it. The descriptor is the only
 * state: it is -1 whenever the connection was never made, was refused or has been closed. Failures
 * are reported by return values, so a test should look at connected() before it relies on the
 * rest.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// A minimal websocket client for loopback tests: the opening handshake, masked
// text frames out, unmasked text frames in. Every wait is bounded.
class WebSocketTestClient {
public:
    // Connects and upgrades; connected() tells whether the server accepted.
    explicit WebSocketTestClient(uint16_t port, const std::string& protocol = "")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close();
            return;
        }
        std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!protocol.empty()) {
            request += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
        }
        request += "\r\n";
        if (!writeAll(request.data(), request.size())) {
            close();
            return;
        }
        std::string head;
        // Read one byte at a time so that nothing past the blank line is taken: a frame the server
        // sends right after its answer stays in the socket for receiveText().
        while (head.find("\r\n\r\n") == std::string::npos) {
            char c = 0;
            if (!readExact(&c, 1, std::chrono::seconds(5))) {
                close();
                return;
            }
            head += c;
        }
        // rfind() with position 0 is a prefix test, so any status other than 101 leaves the client
        // closed.
        if (head.rfind("HTTP/1.1 101", 0) != 0) {
            close();
        }
    }
    ~WebSocketTestClient() { close(); }
    WebSocketTestClient(const WebSocketTestClient&) = delete;
    WebSocketTestClient& operator=(const WebSocketTestClient&) = delete;

    bool connected() const { return m_fd >= 0; }

    bool sendText(const std::string& text)
    {
        // 0x81 is the final-fragment bit plus opcode 1, text: each message goes out as one frame.
        std::vector<uint8_t> frame{0x81};
        const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
        // The length takes the shortest form, with 0x80 marking the frame as masked. A text of 300
        // bytes gives 0xFE, 0x01, 0x2C: the marker 126, then 300 in network byte order.
        if (text.size() < 126) {
            frame.push_back(static_cast<uint8_t>(0x80 | text.size()));
        } else if (text.size() < 65536) {
            frame.push_back(0x80 | 126);
            frame.push_back(static_cast<uint8_t>(text.size() >> 8));
            frame.push_back(static_cast<uint8_t>(text.size()));
        } else {
            frame.push_back(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame.push_back(static_cast<uint8_t>(static_cast<uint64_t>(text.size()) >> shift));
            }
        }
        frame.insert(frame.end(), mask, mask + 4);
        for (std::size_t i = 0; i < text.size(); ++i) {
            frame.push_back(static_cast<uint8_t>(text[i]) ^ mask[i % 4]);
        }
        return writeAll(frame.data(), frame.size());
    }

    // The next text frame's payload; none on time-out, close or error.
    std::optional<std::string> receiveText(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        // Frames other than text and close are skipped, and each read gets the whole timeout anew.
        while (true) {
            uint8_t head[2];
            if (!readExact(head, 2, timeout)) {
                return std::nullopt;
            }
            uint64_t length = head[1] & 0x7F;
            if (length == 126 || length == 127) {
                uint8_t extended[8];
                const std::size_t size = length == 126 ? 2 : 8;
                if (!readExact(extended, size, timeout)) {
                    return std::nullopt;
                }
                length = 0;
                for (std::size_t i = 0; i < size; ++i) {
                    length = (length << 8) | extended[i];
                }
            }
            // The payload is read before the opcode is looked at, so a skipped frame is fully
            // consumed and the next read starts at a frame head.
            std::string payload(length, '\0');
            if (length > 0 && !readExact(payload.data(), length, timeout)) {
                return std::nullopt;
            }
            const uint8_t opcode = head[0] & 0x0F;
            if (opcode == 0x1) {
                return payload;
            }
            if (opcode == 0x8) {
                return std::nullopt;
            }
        }
    }

    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    bool writeAll(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed peer into an error instead of a SIGPIPE that would end the test process.
            const ssize_t sent = ::send(m_fd, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    bool readExact(void* data, std::size_t size, std::chrono::milliseconds timeout)
    {
        auto* bytes = static_cast<uint8_t*>(data);
        // One deadline covers all partial reads, so a peer that trickles bytes cannot stretch the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (size > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // The check for time left comes first because poll() takes a negative timeout as no
            // limit at all.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            const ssize_t got = ::recv(m_fd, bytes, size, 0);
            // Zero means that the peer closed the connection; bytes already read are then given
            // up.
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    int m_fd = -1;
};
