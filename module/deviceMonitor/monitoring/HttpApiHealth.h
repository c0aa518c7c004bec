#pragma once

#include "module/deviceMonitor/monitoring/IHttpApiBase.h"
#include "module/deviceMonitor/monitoring/MonitorTopics.h"

#include <rapidjson/fwd.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The health settings that the web interface keeps per user (alarm switches and limits, e-mail
// notification), and the twenty POST routes that read and change them. The document is one JSON
// object with a member per user id; the server fixes neither the keys of a user's settings nor
// their types. Every change publishes the whole document on "MonitorInfoSaveParams"; a message on
// "MonitorInfoLoadParams" replaces it. The e-mail password is kept and published but never answered.
class HttpApiHealth : public IHttpApiBase {
public:
    explicit HttpApiHealth(MonitorManager* manager);
    ~HttpApiHealth() override;
    HttpApiHealth(const HttpApiHealth&) = delete;
    HttpApiHealth& operator=(const HttpApiHealth&) = delete;

    // Subscriber of "MonitorInfoLoadParams": with a non-zero loadFlag, params replaces the whole
    // document when it is a JSON object; anything else leaves the settings as they are.
    void loadHealthSettings(MonitorMessage::tagMonitorParams params);
    // Publishes the whole document on "MonitorInfoSaveParams" without waiting for a subscriber.
    void saveHealthSettings();
    // Copies src[name] into dst[name] when both exist and have the same kind (boolean, 32-bit
    // integer, string, array, object); anything else is skipped silently. Strings, arrays and
    // objects are copied into the settings document's memory.
    void updateFieldValue(const rapidjson::Value& src, rapidjson::Value& dst, const char* name);
    // {"code":20000,"message":"success","data":<the user's settings, or {}>}
    std::string commonResponse(std::string userID);
    static std::string getCommonResponse(rapidjson::Value& settings);
    static std::string getCommonResponse();

    void HttpMonitorSetHealthInfo(const httplib::Request& request, httplib::Response& response);
    void HttpMonitorHealthInfo(const httplib::Request& request, httplib::Response& response);
    void HttpSetBInputAlert(const httplib::Request& request, httplib::Response& response);
    void HttpSetInputSignalInfo(const httplib::Request& request, httplib::Response& response);
    void HttpSetScreenFreezeAlert(const httplib::Request& request, httplib::Response& response);
    void HttpSetScreenBlackAlert(const httplib::Request& request, httplib::Response& response);
    void HttpSetScreenLightZeroAlert(const httplib::Request& request, httplib::Response& response);
    void HttpSetCableErrorRate(const httplib::Request& request, httplib::Response& response);
    void HttpSetBAlwaysDisplay(const httplib::Request& request, httplib::Response& response);
    void HttpSetConnectLayoutAlert(const httplib::Request& request, httplib::Response& response);
    void HttpSetRcvTemperatureInfo(const httplib::Request& request, httplib::Response& response);
    void HttpSetRcvHumidity(const httplib::Request& request, httplib::Response& response);
    void HttpSetRcvVoltage(const httplib::Request& request, httplib::Response& response);
    void HttpSetRcvPSU(const httplib::Request& request, httplib::Response& response);
    void HttpSetRcvFan(const httplib::Request& request, httplib::Response& response);
    void HttpSetBEmailNotify(const httplib::Request& request, httplib::Response& response);
    void HttpSetBRecoveryNotify(const httplib::Request& request, httplib::Response& response);
    void HttpSetSenderMail(const httplib::Request& request, httplib::Response& response);
    void HttpSetReceiverMails(const httplib::Request& request, httplib::Response& response);
    void HttpSendTestEmail(const httplib::Request& request, httplib::Response& response);

    // Bounds on what clients can make the store hold: a request body and the number of users (the
    // nesting of a body is bounded where every client's JSON is parsed).
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    static constexpr std::size_t kMaxUsers = 256;

private:
    // Parses a body into `body` and reads its "userID"; false (and status 405) when it is unusable.
    static bool parseRequest(const httplib::Request& request, rapidjson::Document& body, std::string& userID,
                             httplib::Response& response);
    // The user's settings object, or null. The caller holds m_mutex.
    rapidjson::Value* findUser(const std::string& userID);
    // The caller holds m_mutex.
    std::string replyLocked(const std::string& userID);
    // Publishes the document; may rebuild it, so no pointer into it stays valid. The caller holds m_mutex.
    void saveLocked();
    // Copies `keys` of the body into the user's settings, publishes and answers.
    void setKeys(const httplib::Request& request, httplib::Response& response, std::initializer_list<const char*> keys);
    // Answers the user's settings and changes nothing.
    void answerSettings(const httplib::Request& request, httplib::Response& response);

    std::mutex m_mutex;
    std::unique_ptr<rapidjson::Document> m_settings;
};
