#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

class CDeviceSimulatorHelper;

// The marker file profile.json in the product directory: which device the parameter files there
// belong to and what kind of file set it is. Written with the plain save (no backup copies).
class CStoreProfile : public IBaseStoreParam {
public:
    // Also deletes the files of earlier layouts directly in the save root whose path contains
    // "profile" (made per save or load, so this runs each time).
    explicit CStoreProfile(CDeviceSimulatorHelper* hub);

    bool paramToJson(nlohmann::json& json) override;
    // True only for a profile of the current device id with the file type "paramFile".
    bool loadParamFromJson(const nlohmann::json& json) override;

    // The product directory: save root + "/" + the product's device name.
    static std::string productDir();

private:
    [[maybe_unused]] CDeviceSimulatorHelper* m_hub;
};
