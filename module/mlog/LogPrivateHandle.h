#pragma once

#include "module/mlog/ILogPrivateHandle.h"

// The device event texts: only device events (disk, CPU, memory, board temperature) have a text;
// every other category leaves the output as it was.
class LogPrivateHandle : public ILogPrivateHandle {
public:
    LogPrivateHandle() = default;
    ~LogPrivateHandle() override = default;

    void InputSourceEventInfo(std::string eventJson, std::string& output) override;
    void FiberOutEventInfo(std::string eventJson, std::string& output) override;
    void ProcessorEventInfo(std::string eventJson, std::string& output) override;
    void NetportEventInfo(std::string eventJson, std::string& output) override;
    void GenlockEventInfo(std::string eventJson, std::string& output) override;
    void InputBoardEventInfo(std::string eventJson, std::string& output) override;
    void OutPutBoardEventInfo(std::string eventJson, std::string& output) override;
    void BackBoardEventInfo(std::string eventJson, std::string& output) override;
    void MainBoardEventInfo(std::string eventJson, std::string& output) override;
    // An alarm or recovery text of a device event; the output is unchanged when the event is not a
    // JSON object or names no known reading.
    void DeviceEventInfo(std::string eventJson, std::string& output) override;
    void CustomEventInfo(std::string eventJson, std::string& output) override;
};
