#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The door and the waiting room of the HTTP server. Every accepted connection is counted, in all
// and per client address, and one past either bound is answered 503 and closed at once. A counted
// connection waits on one thread of the gate (no worker of its own) until its next request has
// arrived whole, body included (by its length or chunked), its head within `headLimit` and the
// whole request within `requestLimit` of the connection's arrival or of its previous answer; one
// that is not whole by then is closed. A client that waits for leave to send its body
// (`Expect: 100-continue`) gets "100 Continue" from the gate once its head is whole. Only a whole
// request (or one the reader refuses) reaches a worker, so a client that trickles or holds back
// its body holds no thread, and a fixed number of workers serve every client. A connection whose
// request a worker refused comes back to the gate too, which reads and drops what its client still
// sends until it closes or `drainLimit` has passed, then closes it: the client reads the refusal
// rather than a reset, and no worker waits for it. Until it is closed it counts towards the bounds.
class CHttpConnectionGate {
public:
    struct SLimits {
        std::size_t maxConnections = 256;
        std::size_t maxPerClient = 32;
        // The next request's head must be whole this long after the connection arrived or its last
        // answer left.
        std::chrono::milliseconds headLimit{std::chrono::seconds(5)};
        // The whole request, body included, may take this long, counted the same way.
        std::chrono::milliseconds requestLimit{std::chrono::seconds(30)};
        // A refused connection's further bytes are dropped this long after its refusal left.
        std::chrono::milliseconds drainLimit{std::chrono::seconds(2)};
        std::size_t workers = 8;
    };

    // What a worker made of one request: whether the connection waits for its next request, and
    // the bytes of that request it has already read; or that the request was refused, its refusal
    // written, and the gate drains the connection before it closes it.
    struct SServed {
        bool keepOpen = false;
        std::string leftover;
        bool drain = false;
    };
    // Serves the request at the start of `arrived`, which holds it whole (or as far as the reader
    // refuses it); `served` requests came before it on the connection. Runs on a worker thread.
    using Serve = std::function<SServed(int fd, std::string arrived, std::size_t served)>;

    // How far `arrived` goes towards a request: its head not yet whole, a head whole whose body is
    // still awaited, or enough for a worker (a whole request, or one the reader will refuse).
    // `asksForContinue`, when given, says whether a whole head asks for "100 Continue" before a
    // body the reader will read.
    enum class EProgress { Head, Body, Ready };
    static EProgress progress(std::string_view arrived, bool* asksForContinue = nullptr);

    CHttpConnectionGate(SLimits limits, Serve serve, std::string doorRefusal);
    ~CHttpConnectionGate();
    CHttpConnectionGate(const CHttpConnectionGate&) = delete;
    CHttpConnectionGate& operator=(const CHttpConnectionGate&) = delete;

    // Takes an accepted connection; never waits. Past a bound it is refused and closed here.
    void admit(int fd);
    // Closes every connection and ends the gate's and the workers' threads.
    void stop();
    bool stopping() const { return m_stopping.load(); }

    // Connections counted now (waiting and being served).
    std::size_t connections() const;

    // The limits in force: the defaults, with VORA_HTTP_HEAD_SECONDS in place of the head limit.
    static SLimits configured();

private:
    struct SConn {
        int fd = -1;
        std::string client;
        std::string arrived;
        // How far `arrived` goes, as `progress` says.
        EProgress stage = EProgress::Head;
        // "100 Continue" was sent for the request awaited now.
        bool continued = false;
        // Refused: what arrives is dropped until the client closes or the drain limit.
        bool draining = false;
        std::size_t served = 0;
        std::chrono::steady_clock::time_point since;
    };

    void gateLoop();
    void workerLoop();
    // Registers a connection coming in (new or back from a worker); the gate thread.
    void enter(SConn conn);
    void readFrom(int fd);
    void drainFrom(int fd);
    // Takes the stage of the connection's bytes; false when it was closed.
    bool advance(SConn& conn);
    void handOver(int fd);
    void closeConn(int fd, const char* why);
    void release(const std::string& client);
    void wake();
    void logRefusal(const std::string& what);

    const SLimits m_limits;
    const Serve m_serve;
    const std::string m_doorRefusal;

    int m_epoll = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};

    // Counts of the connections, in all and per client address.
    mutable std::mutex m_countMutex;
    std::size_t m_total = 0;
    std::map<std::string, std::size_t> m_perClient;

    // Connections handed to the gate thread (accepted, or back from a worker).
    std::mutex m_inboxMutex;
    std::vector<SConn> m_inbox;

    // The gate thread's own: connections waiting for their request.
    std::map<int, SConn> m_waiting;

    // Whole requests for the workers.
    std::mutex m_workMutex;
    std::condition_variable m_workReady;
    std::deque<SConn> m_work;

    // One log line a second for refusals and closes, with the count since the last one.
    std::mutex m_logMutex;
    std::chrono::steady_clock::time_point m_lastLog{};
    std::size_t m_unlogged = 0;

    std::thread m_gateThread;
    std::vector<std::thread> m_workers;
};
