/*
 * Answers HTTP requests for reading and changing the settings held by a CConfigParamManager, and
 * serves the page for them. The route lists pair paths with lambdas that call members of this
 * object, so it has to outlive whatever holds those lists. Both parameter handlers build a success
 * answer first, pass over names outside getVaildKey, collect a result for each remaining name, and
 * let checkValidNames turn the answer into an error when none remained. The manager is held by a
 * plain pointer, and the parameter handlers answer a null one with status 500.
 */
#include "runtime/config/CConfigParamManagerHttpserver.h"

#include "platform/CPlatformPaths.h"
#include "runtime/config/CConfigParamManager.h"

#include <httplib.h>
#include <spdlog/spdlog.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kJsonType = "application/json";
// Must stay equal to the prefix that CConfigParamManager::get returns for an absent name; getParam
// has no other sign of a missing setting.
constexpr const char* kNotFound = "not find key:";

// Fills the error members when no valid name was asked; false in that case.
bool checkValidNames(bool anyValid, const httplib::Request& request, nlohmann::json& answer,
                     httplib::Response& response)
{
    // One accepted name is enough for success: with "spdlog_level" and "foo" the first is handled
    // and "foo" is not mentioned. Names are listed as invalid only if none was accepted.
    if (anyValid) {
        return true;
    }
    response.status = 400;
    answer["status"] = "error";
    if (request.params.empty()) {
        answer["message"] = "No parameters provided in request";
    } else {
        answer["message"] = "No valid parameters found";
        nlohmann::json invalid = nlohmann::json::array();
        for (const auto& [name, value] : request.params) {
            invalid.push_back(name);
        }
        answer["invalid_params"] = invalid;
    }
    return false;
}

void answerNoManager(httplib::Response& response, nlohmann::json answer)
{
    response.status = 500;
    answer["status"] = "error";
    answer["message"] = "Configuration manager is not initialized";
    response.set_content(answer.dump(), kJsonType);
}

// A JSON text of names and values that are not valid UTF-8 would throw on dump.
std::string dumpAnswer(const nlohmann::json& answer)
{
    return answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CConfigParamManagerHttpserver::Routes CConfigParamManagerHttpserver::getHandler()
{
    return {
        {"/getParam", [this](const httplib::Request& rq, httplib::Response& rs) { getParam(rq, rs); }},
        {"/", [this](const httplib::Request& rq, httplib::Response& rs) { HttpHtml(rq, rs); }},
    };
}

CConfigParamManagerHttpserver::Routes CConfigParamManagerHttpserver::postHandler()
{
    return {{"/setParam", [this](const httplib::Request& rq, httplib::Response& rs) { setParam(rq, rs); }}};
}

const std::set<std::string>& CConfigParamManagerHttpserver::getVaildKey()
{
    // A name must be listed here before it can be read or changed through the routes; others are
    // skipped even if the manager holds them.
    static const std::set<std::string> keys = {
        "tcpdump_enable",
        "spdlog_level",
        "dmessage_enable",
        "user_defined_variable",
        "calibrateDownInterval",
        "calibrateUpInterval",
        "watch_fpga_interface_enable",
    };
    return keys;
}

void CConfigParamManagerHttpserver::getParam(const httplib::Request& request, httplib::Response& response)
{
    nlohmann::json answer = {{"data", nlohmann::json::object()}, {"message", ""}, {"status", "success"}};
    if (m_manager == nullptr) {
        answerNoManager(response, answer);
        return;
    }
    bool anyValid = false;
    for (const auto& [name, value] : request.params) {
        if (!getVaildKey().contains(name)) {
            continue;
        }
        anyValid = true;
        const std::string held = m_manager->get(name);
        if (held.find(kNotFound) != std::string::npos) {
            // An absent setting still appears, as null, with the text beside it: "spdlog_level":
            // null and "spdlog_level_error": "not find key:spdlog_level".
            answer["data"][name] = nullptr;
            answer["data"][name + "_error"] = held;
        } else {
            answer["data"][name] = held;
        }
    }
    checkValidNames(anyValid, request, answer, response);
    response.set_content(dumpAnswer(answer), kJsonType);
}

void CConfigParamManagerHttpserver::setParam(const httplib::Request& request, httplib::Response& response)
{
    nlohmann::json answer = {
        {"data", {{"failed_keys", nlohmann::json::object()}, {"success_keys", nlohmann::json::array()}}},
        {"message", ""},
        {"status", "success"}};
    if (m_manager == nullptr) {
        answerNoManager(response, answer);
        return;
    }
    bool anyValid = false;
    for (const auto& [name, value] : request.params) {
        if (!getVaildKey().contains(name)) {
            continue;
        }
        anyValid = true;
        try {
            // Keeps requests handled on several threads from running set at the same time. It is
            // taken anew for each name, so two requests may still interleave between names.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_manager->set(name, value)) {
                answer["data"]["success_keys"].push_back(name);
            } else {
                answer["data"]["failed_keys"][name] = "Set operation failed (e.g., invalid value)";
            }
        } catch (const std::exception& e) {
            answer["data"]["failed_keys"][name] = e.what();
        }
    }
    checkValidNames(anyValid, request, answer, response);
    response.set_content(dumpAnswer(answer), kJsonType);
}

void CConfigParamManagerHttpserver::HttpHtml(const httplib::Request&, httplib::Response& response)
{
    const std::string path = get_current_working_directory() + "/mount-origin/paramConfig.html";
    std::ifstream file(path, std::ios::binary);
    std::string content;
    if (file.is_open()) {
        // The page is read at each request, so a replaced file shows without a restart; one that
        // cannot be opened gives an empty body.
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    response.set_content(content, "text/html");
}

std::string get_current_working_directory()
{
    char buffer[512];
    const std::string link = CPlatformPaths::sysPath("/proc/self/exe");
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer));
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // program at "/opt/app/run" gives "/opt/app".
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length))).parent_path().string();
}
