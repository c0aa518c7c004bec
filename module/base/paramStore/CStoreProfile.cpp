/*
 * Writes and checks the small JSON object that marks a product directory with its device id, file
 * type and version. Saving emits the three fields; loading accepts an object only when its id and
 * file type equal those of the running product, and leaves the version unread. Both directions
 * take the id from CDifferenceTypeFactory and cut it to one byte, so the stored and the compared
 * value stay comparable.
 */
#include "module/base/paramStore/CStoreProfile.h"

#include "runtime/configure/CConfigure.h"
#include "runtime/factory/CDifferenceTypeFactory.h"
#include "runtime/utils/CFileHandler.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

namespace {
constexpr const char* kFileType = "paramFile";
constexpr const char* kVersion = "1.0";
}  // namespace

std::string CStoreProfile::productDir()
{
    // Being static, this can run in the constructor's initializer list, before the base object
    // exists.
    return CConfigure().getSaveProcessorParamPath() + "/" + CDifferenceTypeFactory::getInstance()->getDeviceName();
}

CStoreProfile::CStoreProfile(CDeviceSimulatorHelper* hub) : IBaseStoreParam(productDir()), m_hub(hub)
{
    m_storePath = m_storeDir + "/" + "profile" + ".json";
    for (const std::string& old :
         CFileHandler::getMatchingFiles("profile", "", CConfigure().getSaveProcessorParamPath())) {
        CFileHandler::RemoveFile(old);
    }
}

bool CStoreProfile::paramToJson(nlohmann::json& json)
{
    json = nlohmann::json::object();
    json["profile"] = {{"fileType", kFileType},
                       {"processorType", static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson())},
                       {"version", kVersion}};
    return true;
}

bool CStoreProfile::loadParamFromJson(const nlohmann::json& json)
{
    // contains() has to come first: operator[] on a const JSON object must not be given a missing
    // key.
    if (!json.is_object() || !json.contains("profile") || json["profile"].is_null()) {
        return false;
    }
    const nlohmann::json& profile = json["profile"];
    if (!profile.is_object()) {
        return false;
    }
    uint8_t processorType = 0;
    // A missing or null processorType leaves the 0 set above, which then matches only a device id
    // of 0.
    const nlohmann::json processor = profile.value("processorType", nlohmann::json());
    if (!processor.is_null() && !jsonToByte(processor, processorType)) {
        spdlog::warn("CStoreProfile::loadParamFromJson: processorType is not a number");
        return false;
    }
    const nlohmann::json fileType = profile.value("fileType", nlohmann::json());
    if (!fileType.is_null() && !fileType.is_string()) {
        spdlog::warn("CStoreProfile::loadParamFromJson: fileType is not a text");
        return false;
    }
    return processorType == static_cast<uint8_t>(CDifferenceTypeFactory::getNowDeviceIDByJson()) &&
           fileType.is_string() && fileType.get<std::string>() == kFileType;
}
