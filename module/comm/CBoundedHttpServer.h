#pragma once

#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

// The HTTP library's server with a front of our own on every connection: the front reads each
// request within the bounds of CHttpRequestReader and hands the library only whole requests that
// passed them, from memory. A request over a bound is answered by the front (414, 431, 413, 400 or
// 501, with `refusalHeaders` and "Connection: close") and its connection ends; the library never
// sees a byte of it. Keep-alive, time-outs and everything after the head stay the library's.
class CBoundedHttpServer : public httplib::Server {
public:
    // How long one request may take to arrive whole, from its first byte to its last.
    static constexpr int kRequestDeadlineSeconds = 30;

    using HeaderList = std::vector<std::pair<std::string, std::string>>;
    explicit CBoundedHttpServer(HeaderList refusalHeaders);

    // The refusal the front writes for `status`, whole.
    static std::string refusal(int status, const HeaderList& headers);

private:
    // Overrides the library's reader of one connection (virtual in the library for its TLS server).
    bool process_and_close_socket(socket_t sock) override;

    HeaderList m_refusalHeaders;
};
