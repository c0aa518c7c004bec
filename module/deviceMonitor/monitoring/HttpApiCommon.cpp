#include "module/deviceMonitor/monitoring/HttpApiCommon.h"

#include <httplib.h>

namespace HttpApiCommon {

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

void answerJson(httplib::Response& response, const std::string& body)
{
    response.set_content(body, kJsonContentType);
    response.status = 200;
}

void refuse(httplib::Response& response)
{
    response.status = 405;
}

}  // namespace HttpApiCommon
