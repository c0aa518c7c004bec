#pragma once

#include "module/comm/CHttpConnectionGate.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The HTTP library's server with a front of our own on every connection. The library only accepts:
// each connection goes to the gate (CHttpConnectionGate), which bounds the connections in all and
// per client and keeps them, without a thread, until a request has arrived whole, body included.
// A worker of the gate then cuts the request from those bytes within the bounds of
// CHttpRequestReader and hands the library only a whole request that passed them, from memory. A request over a bound
// is answered by the front (414, 431, 413, 400 or 501, with `refusalHeaders` and "Connection: close") and its
// connection goes back to the gate to be drained and closed; the library never sees a byte of it. A
// connection kept alive goes back to the gate.
class CBoundedHttpServer : public httplib::Server {
public:
    using HeaderList = std::vector<std::pair<std::string, std::string>>;
    explicit CBoundedHttpServer(HeaderList refusalHeaders);

    // The refusal the front writes for `status`, whole.
    static std::string refusal(int status, const HeaderList& headers);

    // Connections open now (0 when the server does not listen).
    std::size_t connections();

private:
    class CGateQueue;

    // The library's listening loop runs its task for a new connection on the listening thread
    // (CGateQueue): this hands the connection to the gate and returns at once.
    bool process_and_close_socket(socket_t sock) override;
    // One request of a connection, on a worker of the gate.
    CHttpConnectionGate::SServed serveRequest(int sock, std::string arrived, std::size_t served);

    HeaderList m_refusalHeaders;
    std::mutex m_gateMutex;
    std::shared_ptr<CHttpConnectionGate> m_gate;
};
