#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

class CConfigParamManager;

// The debug settings page and its /getParam and /setParam routes.
class CConfigParamManagerHttpserver {
public:
    // The handler type of the shared HTTP server's routes, on which the event loop registers these.
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Routes = std::vector<std::pair<std::string, Handler>>;

    explicit CConfigParamManagerHttpserver(CConfigParamManager* manager) : m_manager(manager) {}
    virtual ~CConfigParamManagerHttpserver() = default;

    // ("/getParam", getParam), ("/", HttpHtml).
    Routes getHandler();
    // ("/setParam", setParam).
    Routes postHandler();

    static const std::set<std::string>& getVaildKey();

    void getParam(const httplib::Request& request, httplib::Response& response);
    void setParam(const httplib::Request& request, httplib::Response& response);
    void HttpHtml(const httplib::Request& request, httplib::Response& response);

private:
    std::mutex m_mutex;
    CConfigParamManager* m_manager;
};

// The folder of the running program file (not the working folder).
std::string get_current_working_directory();
