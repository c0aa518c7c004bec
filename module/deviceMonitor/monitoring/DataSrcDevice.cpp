/*
 * Turns the stored device record into one JSON sample and passes it down the chain. start()
 * reaches the storage through the monitor manager and copies the record out, sampleJson() writes
 * the field that subType() selects, and handToNext() receives the text. Nothing is kept between
 * calls, so each start() hands on at most one sample.
 */
#include "module/deviceMonitor/monitoring/DataSrcDevice.h"

#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/MonitorModel.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// The period plays no part here: one call handles one record. If the manager, its storage manager
// or the storage is null, the call ends without handing anything on.
void DataSrcDevice::start(int /*period*/)
{
    MonitorManager* monitor = getMonitorManager();
    MonitorDataStorageManager* storage = monitor != nullptr ? monitor->getMonitorDataStorageManager() : nullptr;
    DeviceDataStorage* device = storage != nullptr ? storage->getDeviceDataStorageObj() : nullptr;
    if (device == nullptr) {
        return;
    }
    MonitorModel::__DeviceMonitorData record;
    // The record is copied out under the storage's lock, so a later store cannot change it while
    // the text is built.
    device->getStorageData(record);
    handToNext(sampleJson(record));
}

std::string DataSrcDevice::sampleJson(const MonitorModel::__DeviceMonitorData& record) const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("eventType");
    writer.Int(eventType());
    writer.Key("subType");
    writer.String(subType().c_str(), static_cast<rapidjson::SizeType>(subType().size()));
    // The temperature goes out as the stored integer, in hundredths of a degree: 4512 stands for
    // 45.12. A subType that matches no branch leaves a text with eventType and subType but no
    // currentValue.
    if (subType() == "temp") {
        writer.Key("currentValue");
        writer.Int(record.temperature);
    } else if (subType() == "cpuUsage") {
        writer.Key("currentValue");
        writer.Double(static_cast<double>(record.cpuUsage));
    } else if (subType() == "memoryUsage") {
        writer.Key("currentValue");
        writer.Double(static_cast<double>(record.memoryUsage));
    } else if (subType() == "diskUsage") {
        // Disk usage is a list with one object per path, such as
        // [{"path":"/","currentValue":75.0}]; an empty map gives [].
        writer.Key("currentValue");
        writer.StartArray();
        // The map is ordered by path, so the array is too.
        for (const auto& [path, usage] : record.diskUsage) {
            writer.StartObject();
            writer.Key("path");
            writer.String(path.c_str(), static_cast<rapidjson::SizeType>(path.size()));
            writer.Key("currentValue");
            writer.Double(usage);
            writer.EndObject();
        }
        writer.EndArray();
    }
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}
