#pragma once

#include <string>

// Turns the event JSON of one device event into the text of the pushed device log, one handler per
// event category. A handler leaves `output` as it was when it has nothing to say.
class ILogPrivateHandle {
public:
    virtual ~ILogPrivateHandle() = default;

    virtual void InputSourceEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void FiberOutEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void ProcessorEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void NetportEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void GenlockEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void InputBoardEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void OutPutBoardEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void BackBoardEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void MainBoardEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void DeviceEventInfo(std::string eventJson, std::string& output) = 0;
    virtual void CustomEventInfo(std::string eventJson, std::string& output) = 0;
};
