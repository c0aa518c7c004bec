#include "module/comm/CHttpServerThread.h"

#include "module/comm/CBoundedHttpServer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>

namespace {
// One name or value of an application/x-www-form-urlencoded body.
std::string decodeFormComponent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned value = 0;
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr == text.data() + i + 3) {
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void parseFormBody(std::string_view body, httplib::Params& params)
{
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        body.remove_prefix(std::min(end + 1, body.size()));
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        params.emplace(decodeFormComponent(name), decodeFormComponent(value));
    }
}

bool hasBody(const httplib::Request& request)
{
    return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

// A POST handler that reads the body itself. A request with neither a length
// nor chunked encoding has no body (a plain `curl -X POST` with the settings
// in the query string sends one such): reading "until the connection closes"
// would hold the answer until the read time-out ends the connection.
httplib::Server::HandlerWithContentReader withBody(HttpHandler handler)
{
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                          const httplib::ContentReader& reader) {
        httplib::Request full = request;
        bool read = true;
        if (hasBody(request)) {
            if (request.is_multipart_form_data()) {
                httplib::MultipartFormDataItems items;
                read = reader(
                    [&](const httplib::MultipartFormData& file) {
                        items.push_back(file);
                        return true;
                    },
                    [&](const char* data, std::size_t length) {
                        items.back().content.append(data, length);
                        return true;
                    });
                for (const auto& item : items) {
                    full.files.emplace(item.name, item);
                }
            } else {
                read = reader([&](const char* data, std::size_t length) {
                    full.body.append(data, length);
                    return true;
                });
                if (request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
                    parseFormBody(full.body, full.params);
                }
            }
        }
        if (!read) {
            response.status = 400;
            return;
        }
        handler(full, response);
    };
}

// Sent with every answer, refusals of the bounding front included: a page of another origin may
// read them all.
const CBoundedHttpServer::HeaderList& corsHeaders()
{
    static const CBoundedHttpServer::HeaderList headers = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
        {"Access-Control-Allow-Headers", "*"},
    };
    return headers;
}

// The front bounds every request before the library reads it (CBoundedHttpServer): a body over
// 64 KiB, whatever its method or framing, never reaches a route.
std::unique_ptr<httplib::Server> makeServer()
{
    return std::make_unique<CBoundedHttpServer>(corsHeaders());
}
}  // namespace

CHttpServerThread::CHttpServerThread() : m_server(makeServer()) {}

CHttpServerThread::~CHttpServerThread()
{
    stop();
}

void CHttpServerThread::addRoute(HttpReqType type, const std::string& path, HttpHandler handler)
{
    std::lock_guard lock(m_routesMutex);
    m_routes[type][path] = std::move(handler);
}

void CHttpServerThread::addContentReaderRoute(const std::string& path, HttpContentReaderHandler handler)
{
    std::lock_guard lock(m_routesMutex);
    m_contentReaderRoutes[path] = std::move(handler);
}

void CHttpServerThread::start(unsigned port)
{
    stop();
    // The library keeps every route it is given, and the first match wins: a server that served
    // before would still answer with the handlers of its first start. Each start gets a new one.
    m_server = makeServer();
    m_port = port;
    m_stopRequested = false;
    m_threadEnded = false;
    {
        std::lock_guard lock(m_bindMutex);
        m_bindDone = false;
        m_boundPort = 0;
    }
    m_thread = std::make_unique<std::thread>([this] { startHttpServer(); });
}

void CHttpServerThread::stop()
{
    if (!m_thread) {
        return;
    }
    m_stopRequested = true;
    // The library's stop only reaches a server that already listens; one that
    // is about to listen sees the flag or the next stop.
    bool stopped = false;
    while (!m_threadEnded.load()) {
        // Only once the thread has said it bound (under the mutex) may the
        // library's stop close the socket that the thread opened.
        if (!stopped && bindDone() && m_server->is_running()) {
            m_server->stop();
            stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
}

bool CHttpServerThread::bindDone()
{
    std::lock_guard lock(m_bindMutex);
    return m_bindDone;
}

unsigned CHttpServerThread::boundPort()
{
    std::unique_lock lock(m_bindMutex);
    m_bindCondition.wait(lock, [this] { return m_bindDone; });
    return m_boundPort;
}

void CHttpServerThread::startHttpServer()
{
    try {
        m_server->set_pre_routing_handler([](const httplib::Request&, httplib::Response& response) {
            for (const auto& [name, value] : corsHeaders()) {
                response.set_header(name, value);
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        std::map<HttpReqType, std::map<std::string, HttpHandler>> routes;
        std::map<std::string, HttpContentReaderHandler> contentReaderRoutes;
        {
            std::lock_guard lock(m_routesMutex);
            routes = m_routes;
            contentReaderRoutes = m_contentReaderRoutes;
        }
        for (const auto& [type, typeRoutes] : routes) {
            for (const auto& [path, handler] : typeRoutes) {
                if (type == HttpReqType_Get) {
                    m_server->Get(path, handler);
                } else if (type == HttpReqType_Post) {
                    m_server->Post(path, withBody(handler));
                }
            }
        }
        for (const auto& [path, handler] : contentReaderRoutes) {
            m_server->Post(path, handler);
        }
        // After every route: the library matches in the order of registration.
        m_server->Options(".*", [](const httplib::Request&, httplib::Response& response) {
            response.status = 204;
            response.set_header("Access-Control-Max-Age", "86400");
        });

        int bound = 0;
        if (!m_stopRequested.load()) {
            if (m_port == 0) {
                bound = m_server->bind_to_any_port("0.0.0.0");
            } else if (m_server->bind_to_port("0.0.0.0", static_cast<int>(m_port))) {
                bound = static_cast<int>(m_port);
            }
        }
        {
            std::lock_guard lock(m_bindMutex);
            m_bindDone = true;
            m_boundPort = bound > 0 ? static_cast<unsigned>(bound) : 0;
        }
        m_bindCondition.notify_all();
        // A port that cannot be bound ends the thread quietly; the program goes on without the server.
        if (bound > 0) {
            m_server->listen_after_bind();
        }
    } catch (...) {
        std::lock_guard lock(m_bindMutex);
        m_bindDone = true;
        m_bindCondition.notify_all();
    }
    m_threadEnded = true;
}
