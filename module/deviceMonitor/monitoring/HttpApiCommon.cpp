/*
 * Holds what the HTTP handlers share: the table from route id to path, the parsing of client JSON
 * and the two forms of answer. parseClientJson() scans the raw text for its nesting depth first
 * and parses it only if that passes, so a handler receives either a document of bounded depth or
 * false. Apart from the constant route table there is no shared state.
 */
#include "module/deviceMonitor/monitoring/HttpApiCommon.h"

#include <httplib.h>
#include <rapidjson/document.h>

namespace HttpApiCommon {

// The static table is built on the first call, which C++ makes thread-safe, and the reference
// stays valid until the program ends.
const std::map<EHttpApiOP, std::string>& getHttpCmdMap()
{
    static const std::map<EHttpApiOP, std::string> routes = {
        {RecvInfos, "/monitor/receiver/infos"},
        {RecvModel, "/monitor/receiver/model"},
        {DeviceMemory, "/monitor/device/memory"},
        {CheckDeviceMemory, "/monitor/check/device/memory"},
        {DeviceDisk, "/monitor/device/disk"},
        {CheckDeviceDisk, "/monitor/check/device/disk"},
        {DeviceCpu, "/monitor/device/cpu"},
        {CheckDeviceCpu, "/monitor/check/device/cpu"},
        {DeviceTemperature, "/monitor/device/temperature"},
        {CheckDeviceTemperature, "/monitor/check/device/temperature"},
        {HealthSetSettings, "/monitor/health/setSettings"},
        {HealthSettings, "/monitor/health/settings"},
        {HealthSetBInputAlert, "/monitor/health/setBInputAlert"},
        {HealthSetInputSignalInfo, "/monitor/health/setInputSignalInfo"},
        {HealthSetScreenFreeze, "/monitor/health/setScreenFreeze"},
        {HealthSetScreenBlack, "/monitor/health/setScreenBlack"},
        {HealthSetScreenLightisZero, "/monitor/health/setScreenLightisZero"},
        {HealthSetRcvCableErrorRate, "/monitor/health/setRcvCableErrorRate"},
        {HealthSetBAlwaysDisplay, "/monitor/health/setBAlwaysDisplay"},
        {HealthSetRcvConnectLayout, "/monitor/health/setRcvConnectLayout"},
        {HealthSetRcvTemperatureInfo, "/monitor/health/setRcvTemperatureInfo"},
        {HealthSetRcvHumidity, "/monitor/health/setRcvHumidity"},
        {HealthSetRcvVoltage, "/monitor/health/setRcvVoltage"},
        {HealthSetRcvPSU, "/monitor/health/setRcvPSU"},
        {HealthSetRcvFan, "/monitor/health/setRcvFan"},
        {HealthSetBEmailNotify, "/monitor/health/setBEmailNotify"},
        {HealthSetBRecoveryNotify, "/monitor/health/setBRecoveryNotify"},
        // Clients call the sender-mail route by this spelling.
        {HealthSetSenderMail, "/monior/health/setSenderMail"},
        {HealthSetReceiverMails, "/monitor/health/setReceiverMails"},
        {HealthSendTestEmail, "/monitor/health/sendTestEmail"},
    };
    return routes;
}

namespace {
// Counts brackets outside strings the way the parser reads them up to its first error, so nothing
// the parser accepts goes deeper than this allows.
bool nestingWithin(std::string_view text, int maxNesting)
{
    // With a limit of 2, "[[1]]" reaches depth 2 and passes, while "[[[" fails at its third
    // bracket. Bracket kinds are not paired here: "[}" passes, and the parser refuses it.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so the quote in "\"[" does not end the
            // string and the bracket behind it is not counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxNesting) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            // The depth may drop below 0 on a stray closing bracket. That is harmless to the
            // limit, since the parser stops with an error at that same bracket.
            --depth;
        }
    }
    return true;
}
}  // namespace

bool parseClientJson(std::string_view text, rapidjson::Document& document)
{
    if (!nestingWithin(text, kMaxJsonNesting)) {
        return false;
    }
    // The iterative parser keeps its own stack on the heap: the parse itself never recurses.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    // Callers must go by the return value, not by the document: when the depth check refuses the
    // text, the document was not touched and shows no parse error.
    return !document.HasParseError();
}

void answerJson(httplib::Response& response, const std::string& body)
{
    response.set_content(body, kJsonContentType);
    response.status = 200;
}

void refuse(httplib::Response& response)
{
    // Sets the status alone, so handlers call it before they have put any body into the response.
    response.status = 405;
}

}  // namespace HttpApiCommon
