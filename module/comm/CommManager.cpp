#include "module/comm/CommManager.h"

#include "module/comm/CHttpServerThread.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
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
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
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
        // A body cut short or over the server's bound is not handed on half read.
        if (!read) {
            response.status = 400;
            return;
        }
        handler(full, response);
    };
}
}  // namespace

CommManager::CommManager() : m_httpServer(std::make_unique<CHttpServerThread>()) {}

CommManager::~CommManager() = default;

void CommManager::addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler)
{
    m_routes.push_back(Route{type, path, handler});
    if (type == HttpReqType_Get) {
        m_httpServer->server().Get(path, std::move(handler));
    } else if (type == HttpReqType_Post) {
        m_httpServer->server().Post(path, withBody(std::move(handler)));
    }
}

void CommManager::startHttpServer(unsigned port)
{
    if (m_port != 0) {
        spdlog::warn("CommManager::startHttpServer already listening on {}", m_port);
        return;
    }
    m_port = m_httpServer->start("0.0.0.0", port);
    spdlog::info("CommManager::startHttpServer port {} routes {}", m_port, m_routes.size());
}

void CommManager::stopHttpServer()
{
    m_httpServer->stop();
}

unsigned CommManager::httpPortFromEnvironment(unsigned fallback)
{
    const char* text = std::getenv("VORA_HTTP_PORT");
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    unsigned port = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, port);
    if (error != std::errc() || last != end || port > 65535) {
        spdlog::warn("VORA_HTTP_PORT {} is not a port, using {}", text, fallback);
        return fallback;
    }
    return port;
}

CommManager* createCommManager()
{
    return new CommManager;
}
