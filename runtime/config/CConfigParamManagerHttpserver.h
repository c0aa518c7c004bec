#pragma once

#include "module/comm/CommManager.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CConfigParamManager;

// The debug settings page and its /getParam and /setParam routes.
class CConfigParamManagerHttpserver {
public:
    using Routes = std::vector<std::pair<std::string, HttpHandler>>;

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
