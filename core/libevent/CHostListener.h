#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

struct event;
struct event_base;
struct evconnlistener;
struct sockaddr;
class CHostConnectionLife;
class CHostConnectionTable;
class CHostShares;
class CLogThrottle;

// The host TCP port: binds it, and accepts a connection while the limits on connections admit it
// (CHostShares::admits); an accepted one is handed to the connection's life. The listener keeps one
// descriptor in reserve: an accept that fails for want of descriptors takes the host on it, and the
// reserve is made again from a paused connection's end watch. Without either (or on another
// failure), accepting pauses a moment instead of spinning on the listener. Either is said at most
// once a minute, with the count of those held back.
class CHostListener {
public:
    static constexpr int kSocketReceiveBuffer = 262144;
    // How long accepting pauses after a failed accept (out of descriptors): short enough that a
    // host waiting in the backlog is taken soon after one is freed, long enough that the loop
    // does not spin on the listener meanwhile.
    static constexpr long kAcceptPauseMs = 200;

    CHostListener(CHostConnectionTable& table, CHostShares& shares, CHostConnectionLife& life);
    ~CHostListener();
    CHostListener(const CHostListener&) = delete;
    CHostListener& operator=(const CHostListener&) = delete;

    // Binds the host port on `base` (the next port upward while a port is busy) and starts
    // accepting; the port bound.
    unsigned short listen(event_base* base, unsigned short port);
    // Stops accepting.
    void close();
    unsigned short port() const { return m_port; }

private:
    void onAccept(int fd, const void* address);
    void onAcceptError(int error);
    // Opens the reserve descriptor, giving up paused connections' end watches while none is left
    // (counted in `watchesGivenUp`).
    void takeReserve(std::size_t& watchesGivenUp);

    static void listenerCallback(evconnlistener* listener, int fd, struct sockaddr* address, int socklen, void* arg);
    static void listenerErrorCallback(evconnlistener* listener, void* arg);
    static void acceptResumeCallback(int fd, short events, void* arg);

    CHostConnectionTable& m_table;
    CHostShares& m_shares;
    CHostConnectionLife& m_life;
    event_base* m_base = nullptr;
    evconnlistener* m_listener = nullptr;
    // Re-enables the listener after a failed accept paused it.
    struct event* m_acceptResume = nullptr;
    // Kept open so that an accept never fails for want of a descriptor while a paused connection
    // holds one it can do without; -1 while none could be had.
    int m_reserveFd = -1;
    // A failed accept is said once a minute, with the count of those held back.
    std::unique_ptr<CLogThrottle> m_acceptPauseLog;
    std::atomic<unsigned short> m_port{0};
};
