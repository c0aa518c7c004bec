#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

// Route ids and paths of the monitor HTTP API, and the answers every handler gives.
namespace HttpApiCommon {

// Three blocks whose hexadecimal digits run like decimal ones: 0x80209 is followed by 0x80210.
enum EHttpApiOP : uint32_t {
    RecvInfos = 0x80100,
    RecvModel = 0x80101,
    DeviceMemory = 0x80102,
    CheckDeviceMemory = 0x80103,
    DeviceDisk = 0x80104,
    CheckDeviceDisk = 0x80105,
    DeviceCpu = 0x80106,
    CheckDeviceCpu = 0x80107,
    DeviceTemperature = 0x80108,
    CheckDeviceTemperature = 0x80109,
    HealthSetSettings = 0x80200,
    HealthSettings = 0x80201,
    HealthSetBInputAlert = 0x80202,
    HealthSetInputSignalInfo = 0x80203,
    HealthSetScreenFreeze = 0x80204,
    HealthSetScreenBlack = 0x80205,
    HealthSetScreenLightisZero = 0x80206,
    HealthSetRcvCableErrorRate = 0x80207,
    HealthSetBAlwaysDisplay = 0x80208,
    HealthSetRcvConnectLayout = 0x80209,
    HealthSetRcvTemperatureInfo = 0x80210,
    HealthSetRcvHumidity = 0x80211,
    HealthSetRcvVoltage = 0x80212,
    HealthSetRcvPSU = 0x80213,
    HealthSetRcvFan = 0x80214,
    HealthSetBEmailNotify = 0x80215,
    HealthSetBRecoveryNotify = 0x80216,
    HealthSetSenderMail = 0x80217,
    HealthSetReceiverMails = 0x80218,
    HealthSendTestEmail = 0x80219,
};

// Route id -> path; built once, never changed.
const std::map<EHttpApiOP, std::string>& getHttpCmdMap();

inline constexpr const char* kJsonContentType = "application/json;charset=UTF-8";

// Parsing, copying, writing and comparing JSON recurse once per level of arrays and objects: a
// client's text nested deeper than this is refused before anything walks it.
inline constexpr int kMaxJsonNesting = 32;

// Every JSON text a client sends (request bodies, and a check route's body again as a pipeline's
// condition) is parsed here: strict JSON, nothing but white space after the value, arrays and
// objects nested at most kMaxJsonNesting deep. False when the text is refused.
bool parseClientJson(std::string_view text, rapidjson::Document& document);

// Sets a JSON body with its content type and the status 200.
void answerJson(httplib::Response& response, const std::string& body);
// A refused request: status 405 and no body.
void refuse(httplib::Response& response);

}  // namespace HttpApiCommon
