#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

// Request type of a stored route; a route stored under any other value is never served.
enum HttpReqType : int32_t { HttpReqType_Get = 0, HttpReqType_Post = 1 };

using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;
using HttpContentReaderHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;

// One e-mail job: one message per receiver, in ascending address order.
struct __KvoEmailInfo {
    std::map<std::string, std::string> receivers;  // address -> name
    std::string smtpServer;
    int32_t sendPort = 0;  // used only with SSL
    std::string senderAddress;
    std::string userName;
    std::string password;
    std::string content;
    std::string subject;
    bool isSsl = false;
};

// One frame received on a raw packet socket; `data` is valid only while the callback runs.
struct __RawSocketFuncData {
    std::string ifName;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t fd = -1;
    sockaddr srcAddr{};
};

using RawSocketCallback = std::function<void(__RawSocketFuncData&)>;
using WSReadCallback = std::function<void(const std::string& received, std::string& reply, bool& sendReply)>;
using WSClientCountCallback = std::function<void(int clients)>;

// The network services beside the host protocol: the HTTP server, the websocket
// push server, raw packet sockets and the e-mail client.
class ICommManager {
public:
    virtual ~ICommManager() = default;

    virtual void addHttpApiInterface(HttpReqType type, const std::string& path, HttpHandler handler) = 0;
    // Always a POST route whose handler reads the body itself.
    virtual void addHttpApiInterface(const std::string& path, HttpContentReaderHandler handler) = 0;
    virtual void startHttpServer(unsigned port) = 0;
    virtual void setWSReadCallBack(WSReadCallback callback) = 0;
    virtual void setWSClientCloseCallBack(WSClientCountCallback callback) = 0;
    virtual void setWSClientConnectCallBack(WSClientCountCallback callback) = 0;
    virtual void startWebSocketServer(unsigned port) = 0;
    virtual void sendWSMsg(const std::string& text) = 0;
    virtual bool sendEmail(const __KvoEmailInfo& info) = 0;
    virtual void addRawSocketInterface(const std::string& interface, RawSocketCallback callback) = 0;
    virtual void execSocketEvent(bool blocking) = 0;
    virtual bool sendRawData(const std::string& interface, const uint8_t* bytes, int length) = 0;
};
