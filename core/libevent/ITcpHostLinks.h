#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct SFrameWrapper;
struct bufferevent;

// Everything the host TCP channel reaches outside itself: the frame input
// path, the UDP debug mirror and the peer relay. The event loop's channel
// talks to the real ones (CTcpHostLinks); tests give a channel of their own a
// fake.
class ITcpHostLinks {
public:
    virtual ~ITcpHostLinks() = default;

    // Hands a host frame to the parsers, on the host-frame thread, in the order read.
    virtual void input(const std::shared_ptr<SFrameWrapper>& frame) = 0;
    // Copies host traffic to the UDP debug peers.
    virtual void mirror(const uint8_t* data, std::size_t length) = 0;
    // Bytes just read from a host connection, unframed, for the cascaded peer.
    virtual void relay(const uint8_t* bytes, std::size_t count, bufferevent* bev) = 0;
    // The connection of that handle and generation ended: the relay lets go of it, split commands
    // from it are dropped; a later connection at the same handle is left alone. On the host-frame
    // thread, after the frames of that connection.
    virtual void closed(bufferevent* bev, uint64_t generation) = 0;
};

// The data manager, the event loop's UDP host channel and peer relay, the
// reassembler of split commands.
class CTcpHostLinks : public ITcpHostLinks {
public:
    void input(const std::shared_ptr<SFrameWrapper>& frame) override;
    void mirror(const uint8_t* data, std::size_t length) override;
    void relay(const uint8_t* bytes, std::size_t count, bufferevent* bev) override;
    void closed(bufferevent* bev, uint64_t generation) override;
};
