/*
 * Keeps the alarm and mail settings of all users in one JSON document, keyed by user id, and lets
 * clients read and change them. A load message replaces the document; a request is parsed without
 * the lock, then applied, saved and answered from the document under m_mutex. findUser(),
 * updateFieldValue() and the methods ending in Locked expect the caller to hold that mutex. Any
 * save may replace the document, so pointers into it must not be used afterwards. A user must
 * first be stored by HttpMonitorSetHealthInfo() or a load, since the single-setting routes change
 * only fields that exist.
 */
#include "module/deviceMonitor/monitoring/HttpApiHealth.h"

#include "module/deviceMonitor/monitoring/HttpApiCommon.h"
#include "runtime/message/SelfMessager.h"

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <spdlog/spdlog.h>

namespace {

// The constructor and the destructor both take the topic from here, so that they name the same
// subscription.
const std::string& loadTopic()
{
    return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_InfoLoadParams);
}

const std::string& saveTopic()
{
    return MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_InfoSaveParams);
}

// The password of the sender account is accepted and kept, but no answer ever shows it.
constexpr const char* kWriteOnlyKey = "email_password";

// Spare room before a rebuild, so that small settings are not parsed again on every save. For a
// text of 2000 bytes the pool may grow to 4 * 2000 + 65536 = 73536 bytes.
constexpr std::size_t kRebuildSlackBytes = 64 * 1024;

std::string writeCompact(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

HttpApiHealth::HttpApiHealth(MonitorManager* manager)
    : IHttpApiBase(manager), m_settings(std::make_unique<rapidjson::Document>(rapidjson::kObjectType))
{
    // The empty document already exists at this point, so a load message that comes in right after
    // subscribing finds valid settings to replace.
    SelfMessager::subcribeObj<MonitorMessage::tagMonitorParams>(
        loadTopic(),
        SMsgObj<MonitorMessage::tagMonitorParams>{
            {1, 1}, this, [this](MonitorMessage::tagMonitorParams& params) { loadHealthSettings(params); }});

    using namespace HttpApiCommon;
    using Handler = void (HttpApiHealth::*)(const httplib::Request&, httplib::Response&);
    // Every route here is a POST, the reading ones too, because the user id is taken from the
    // request body.
    auto bind = [this](EHttpApiOP id, Handler member) {
        bindRoute(id, Method::Post, [this, member](const httplib::Request& request, httplib::Response& response) {
            (this->*member)(request, response);
        });
    };
    bind(HealthSetSettings, &HttpApiHealth::HttpMonitorSetHealthInfo);
    bind(HealthSettings, &HttpApiHealth::HttpMonitorHealthInfo);
    bind(HealthSetBInputAlert, &HttpApiHealth::HttpSetBInputAlert);
    bind(HealthSetInputSignalInfo, &HttpApiHealth::HttpSetInputSignalInfo);
    bind(HealthSetScreenFreeze, &HttpApiHealth::HttpSetScreenFreezeAlert);
    bind(HealthSetScreenBlack, &HttpApiHealth::HttpSetScreenBlackAlert);
    bind(HealthSetScreenLightisZero, &HttpApiHealth::HttpSetScreenLightZeroAlert);
    bind(HealthSetRcvCableErrorRate, &HttpApiHealth::HttpSetCableErrorRate);
    bind(HealthSetBAlwaysDisplay, &HttpApiHealth::HttpSetBAlwaysDisplay);
    bind(HealthSetRcvConnectLayout, &HttpApiHealth::HttpSetConnectLayoutAlert);
    bind(HealthSetRcvTemperatureInfo, &HttpApiHealth::HttpSetRcvTemperatureInfo);
    bind(HealthSetRcvHumidity, &HttpApiHealth::HttpSetRcvHumidity);
    bind(HealthSetRcvVoltage, &HttpApiHealth::HttpSetRcvVoltage);
    bind(HealthSetRcvPSU, &HttpApiHealth::HttpSetRcvPSU);
    bind(HealthSetRcvFan, &HttpApiHealth::HttpSetRcvFan);
    bind(HealthSetBEmailNotify, &HttpApiHealth::HttpSetBEmailNotify);
    bind(HealthSetBRecoveryNotify, &HttpApiHealth::HttpSetBRecoveryNotify);
    bind(HealthSetSenderMail, &HttpApiHealth::HttpSetSenderMail);
    bind(HealthSetReceiverMails, &HttpApiHealth::HttpSetReceiverMails);
    bind(HealthSendTestEmail, &HttpApiHealth::HttpSendTestEmail);
}

// The unsubscription repeats the topic, the {1, 1} and the this pointer of the constructor; a
// change to one place needs the same change in the other.
HttpApiHealth::~HttpApiHealth()
{
    // A load message delivered after this point would reach a freed document.
    SelfMessager::unSubscribe<MonitorMessage::tagMonitorParams>(
        loadTopic(), SMsgObj<MonitorMessage::tagMonitorParams>{{1, 1}, this, nullptr});
}

void HttpApiHealth::loadHealthSettings(MonitorMessage::tagMonitorParams params)
{
    if (params.loadFlag == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Parsed into a new document, so a text that is refused leaves the current settings in force.
    // A good one replaces the settings of all users; nothing is merged. Only the root is checked
    // to be an object, which is why later code tests each user's value again.
    auto loaded = std::make_unique<rapidjson::Document>();
    if (HttpApiCommon::parseClientJson(params.params, *loaded) && loaded->IsObject()) {
        m_settings = std::move(loaded);
    }
}

// For callers that do not hold the mutex; the handlers already hold it when they save and call
// saveLocked() instead.
void HttpApiHealth::saveHealthSettings()
{
    std::lock_guard lock(m_mutex);
    saveLocked();
}

// Writes out the whole document, not just the changed user, because a load replaces everything at
// once. For the same reason the text holds the password as stored, unlike the answers. The caller
// must drop its pointers into the settings, as the document may be swapped here.
void HttpApiHealth::saveLocked()
{
    MonitorMessage::tagMonitorParams params;
    params.flag = 0;
    params.loadFlag = 0;
    params.saveFlag = 1;
    params.params = writeCompact(*m_settings);
    // A replaced value stays in the document's memory pool until the document goes, so a client that keeps
    // storing would grow it without end: once the pool is far larger than the settings, they are rebuilt
    // from the text just written, which holds them exactly.
    if (m_settings->GetAllocator().Size() > 4 * params.params.size() + kRebuildSlackBytes) {
        auto rebuilt = std::make_unique<rapidjson::Document>();
        rebuilt->Parse(params.params.data(), params.params.size());
        // If the rebuild fails, the old document simply stays; the text to publish has been
        // written already and is the same in both cases.
        if (!rebuilt->HasParseError() && rebuilt->IsObject()) {
            m_settings = std::move(rebuilt);
        }
    }
    // Published under the lock, so that saves go out in the order of the changes they carry.
    SelfMessager::publish(saveTopic(), params);
}

// Overwrites a field only if it exists on both sides with the same kind of value; otherwise it
// returns without a sign. A stored 60 becomes 65 when the client sends 65, but stays 60 for "65"
// or 65.5. Clients can therefore neither add fields nor change their type through the
// single-setting routes.
void HttpApiHealth::updateFieldValue(const rapidjson::Value& src, rapidjson::Value& dst, const char* name)
{
    if (!src.IsObject() || !dst.IsObject()) {
        return;
    }
    const auto from = src.FindMember(name);
    const auto to = dst.FindMember(name);
    if (from == src.MemberEnd() || to == dst.MemberEnd()) {
        return;
    }
    const rapidjson::Value& value = from->value;
    rapidjson::Value& stored = to->value;
    // New strings and copies go into the settings' own pool, since the request body they come from
    // ends with the request. So dst must be a value inside m_settings.
    auto& allocator = m_settings->GetAllocator();
    if (value.IsBool() && stored.IsBool()) {
        stored.SetBool(value.GetBool());
    } else if (value.IsInt() && stored.IsInt()) {
        stored.SetInt(value.GetInt());
    } else if (value.IsString() && stored.IsString()) {
        // Up to the first NUL character.
        stored.SetString(value.GetString(), allocator);
    } else if ((value.IsArray() && stored.IsArray()) || (value.IsObject() && stored.IsObject())) {
        // The array or object is replaced as a whole by a deep copy; its elements are not merged.
        stored.CopyFrom(value, allocator);
    }
}

std::string HttpApiHealth::commonResponse(std::string userID)
{
    std::lock_guard lock(m_mutex);
    return replyLocked(userID);
}

// Looks the user up afresh instead of taking a pointer, so it also works right after saveLocked()
// has replaced the document. An unknown user gets the same success code with an empty data object.
std::string HttpApiHealth::replyLocked(const std::string& userID)
{
    rapidjson::Value* settings = findUser(userID);
    return settings != nullptr ? getCommonResponse(*settings) : getCommonResponse();
}

std::string HttpApiHealth::getCommonResponse(rapidjson::Value& settings)
{
    rapidjson::Document reply(rapidjson::kObjectType);
    auto& allocator = reply.GetAllocator();
    reply.AddMember("code", 20000, allocator);
    reply.AddMember("message", "success", allocator);
    // A deep copy in the reply's own allocator: the password is overwritten below in this copy,
    // and the stored settings keep theirs.
    rapidjson::Value data(settings, allocator);
    // A loaded document may hold something other than an object for a user, and FindMember() may
    // be called only on an object.
    if (data.IsObject()) {
        const auto password = data.FindMember(kWriteOnlyKey);
        if (password != data.MemberEnd()) {
            password->value.SetString("", allocator);
        }
    }
    reply.AddMember("data", data, allocator);
    return writeCompact(reply);
}

std::string HttpApiHealth::getCommonResponse()
{
    rapidjson::Value empty(rapidjson::kObjectType);
    return getCommonResponse(empty);
}

// The result points into the document, so it is valid only under the lock and until the document
// is changed by adding a user, a save or a load.
rapidjson::Value* HttpApiHealth::findUser(const std::string& userID)
{
    // Borrows the characters of userID without a copy, which is enough for a lookup that ends
    // inside this call. The explicit length makes the whole id count, even past a NUL character.
    const rapidjson::Value name(rapidjson::StringRef(userID.data(), userID.size()));
    const auto member = m_settings->FindMember(name);
    return member != m_settings->MemberEnd() ? &member->value : nullptr;
}

// When this returns false, the refusal is already in the response and the caller just returns. It
// touches no shared settings and so needs no lock.
bool HttpApiHealth::parseRequest(const httplib::Request& request, rapidjson::Document& body, std::string& userID,
                                 httplib::Response& response)
{
    // The size is tested first, so that an oversized body is neither scanned nor parsed.
    if (request.body.size() > kMaxBodyBytes || !HttpApiCommon::parseClientJson(request.body, body) ||
        !body.IsObject()) {
        HttpApiCommon::refuse(response);
        return false;
    }
    const auto user = body.FindMember("userID");
    if (user == body.MemberEnd() || !user->value.IsString()) {
        HttpApiCommon::refuse(response);
        return false;
    }
    userID.assign(user->value.GetString(), user->value.GetStringLength());
    return true;
}

// The common path of the single-setting routes. Each listed key is optional: one that the body
// leaves out keeps its stored value. An unknown user changes nothing and causes no save.
void HttpApiHealth::setKeys(const httplib::Request& request, httplib::Response& response,
                            std::initializer_list<const char*> keys)
{
    rapidjson::Document body;
    std::string userID;
    if (!parseRequest(request, body, userID, response)) {
        return;
    }
    std::string reply;
    {
        std::lock_guard lock(m_mutex);
        if (rapidjson::Value* settings = findUser(userID)) {
            for (const char* key : keys) {
                updateFieldValue(body, *settings, key);
            }
            // One save covers all keys of the request, even if none of them changed. The settings
            // pointer must not be used after this line.
            saveLocked();
        }
        // Built under the same lock as the change, so the answer shows the state this request left
        // and not that of a later one.
        reply = replyLocked(userID);
    }
    HttpApiCommon::answerJson(response, reply);
}

void HttpApiHealth::answerSettings(const httplib::Request& request, httplib::Response& response)
{
    rapidjson::Document body;
    std::string userID;
    if (!parseRequest(request, body, userID, response)) {
        return;
    }
    HttpApiCommon::answerJson(response, commonResponse(userID));
}

// Stores a user's settings as a whole, and is the one route that can add a user. A body without an
// object under "data" changes nothing, yet is answered like the others.
void HttpApiHealth::HttpMonitorSetHealthInfo(const httplib::Request& request, httplib::Response& response)
{
    rapidjson::Document body;
    std::string userID;
    if (!parseRequest(request, body, userID, response)) {
        return;
    }
    std::string reply;
    {
        std::lock_guard lock(m_mutex);
        const auto data = body.FindMember("data");
        if (data != body.MemberEnd() && data->value.IsObject()) {
            auto& allocator = m_settings->GetAllocator();
            if (rapidjson::Value* settings = findUser(userID)) {
                // Replaces rather than merges: a field missing from the new data is gone, and the
                // single-setting routes cannot bring it back, because updateFieldValue() needs a
                // stored field to write to. This branch comes before the limit, so known users can
                // be updated even when the limit is reached.
                settings->CopyFrom(data->value, allocator);
            } else if (m_settings->MemberCount() < kMaxUsers) {
                // AddMember() does not look for an existing name, so the findUser() above is what
                // keeps each user id single. Name and data are copied into the settings' pool
                // because userID and body end with this request.
                m_settings->AddMember(
                    rapidjson::Value(userID.data(), static_cast<rapidjson::SizeType>(userID.size()), allocator),
                    rapidjson::Value(data->value, allocator), allocator);
            } else {
                // The answer shows that nothing was stored: the user still has no settings.
                spdlog::warn("health settings: {} users already stored, a new one is not added", kMaxUsers);
            }
        }
        // The order of reply and save is free here, since replyLocked() does its own lookup. The
        // save goes out even when nothing was stored.
        reply = replyLocked(userID);
        saveLocked();
    }
    HttpApiCommon::answerJson(response, reply);
}

void HttpApiHealth::HttpMonitorHealthInfo(const httplib::Request& request, httplib::Response& response)
{
    answerSettings(request, response);
}

// Changes one element of the user's "InputSignals" list. The ids are read before the lock is
// taken; if one is missing or no element matches, the settings stay as they are, nothing is saved,
// and the answer is still the normal one.
void HttpApiHealth::HttpSetInputSignalInfo(const httplib::Request& request, httplib::Response& response)
{
    rapidjson::Document body;
    std::string userID;
    if (!parseRequest(request, body, userID, response)) {
        return;
    }
    // The element is named by the body's three ids; without all three as integers nothing matches.
    static constexpr const char* kIds[] = {"slot_number", "board_type", "signal_index"};
    bool idsGiven = true;
    int ids[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const auto id = body.FindMember(kIds[i]);
        if (id == body.MemberEnd() || !id->value.IsInt()) {
            idsGiven = false;
            break;
        }
        ids[i] = id->value.GetInt();
    }
    // For the ids 1, 0, 2 an element with slot_number 1, signal_index 2 and no board_type matches,
    // as the missing one counts as 0. The body gets no such default: it must give all three.
    auto matches = [&](const rapidjson::Value& element) {
        if (!element.IsObject()) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            const auto own = element.FindMember(kIds[i]);
            // A missing id counts as 0; one that is no integer matches nothing.
            int value = 0;
            if (own != element.MemberEnd()) {
                if (!own->value.IsInt()) {
                    return false;
                }
                value = own->value.GetInt();
            }
            if (value != ids[i]) {
                return false;
            }
        }
        return true;
    };

    std::string reply;
    {
        std::lock_guard lock(m_mutex);
        rapidjson::Value* settings = findUser(userID);
        if (idsGiven && settings != nullptr && settings->IsObject()) {
            const auto signals = settings->FindMember("InputSignals");
            if (signals != settings->MemberEnd() && signals->value.IsArray()) {
                for (auto& element : signals->value.GetArray()) {
                    if (!matches(element)) {
                        continue;
                    }
                    // The ids themselves are not in this list, so a request cannot move an element
                    // to another slot or signal.
                    for (const char* key : {"is_input_selected", "is_expect_format", "expect_width", "expect_height",
                                            "expect_frame_rate"}) {
                        updateFieldValue(body, element, key);
                    }
                    // The save may free the document that element, signals and the loop's range
                    // point into, so the break must follow at once. It also means that only the
                    // first matching element is changed.
                    saveLocked();
                    break;
                }
            }
        }
        reply = replyLocked(userID);
    }
    HttpApiCommon::answerJson(response, reply);
}

void HttpApiHealth::HttpSendTestEmail(const httplib::Request& request, httplib::Response& response)
{
    // No test message is sent: the system defines no subject or text for one.
    answerSettings(request, response);
}

// This handler and the ones below differ only in the keys they pass. A key takes effect only if
// the user's stored settings already hold it with the same kind of value.
void HttpApiHealth::HttpSetBInputAlert(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_video_input_alert"});
}

void HttpApiHealth::HttpSetScreenFreezeAlert(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_screen_freeze_alert"});
}

void HttpApiHealth::HttpSetScreenBlackAlert(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_screen_black_alert"});
}

void HttpApiHealth::HttpSetScreenLightZeroAlert(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_screen_light_zero_alert"});
}

// Only the on/off flag is taken; an error rate sent in the body is not stored.
void HttpApiHealth::HttpSetCableErrorRate(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_network_cable_alert"});
}

void HttpApiHealth::HttpSetBAlwaysDisplay(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_alwaysdisplay_alert"});
}

void HttpApiHealth::HttpSetConnectLayoutAlert(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_connect_layout_alert"});
}

// The switch and its limit go out in one save when sent together, and either may be sent alone.
void HttpApiHealth::HttpSetRcvTemperatureInfo(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_rcv_temperature_alert", "rcv_temperature_limit"});
}

void HttpApiHealth::HttpSetRcvHumidity(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_rcv_humidity_alert", "rcv_humidity_limit"});
}

// The two voltages share one request; a body with only the voltage1 fields leaves those of
// voltage2 as they are.
void HttpApiHealth::HttpSetRcvVoltage(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response,
            {"is_voltage1_alert", "voltage1_min", "voltage1_max", "is_voltage2_alert", "voltage2_min", "voltage2_max"});
}

void HttpApiHealth::HttpSetRcvPSU(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_power1_alert", "is_power2_alert"});
}

void HttpApiHealth::HttpSetRcvFan(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_fan_alert"});
}

void HttpApiHealth::HttpSetBEmailNotify(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_email_notify", "continue_time_warn"});
}

void HttpApiHealth::HttpSetBRecoveryNotify(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"is_recovery_notify"});
}

// A body without email_password keeps the stored one, so a client can change the server or port
// without knowing the password. The answer does not show the stored value.
void HttpApiHealth::HttpSetSenderMail(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"email_address", "email_password", "smtp_server", "is_ssl_on", "send_port"});
}

// The stored list is replaced by the one sent, so a client adds or removes a receiver by sending
// the complete new list.
void HttpApiHealth::HttpSetReceiverMails(const httplib::Request& request, httplib::Response& response)
{
    setKeys(request, response, {"rcv_mails"});
}
