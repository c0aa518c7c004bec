#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

// Forwards every persistence call to another object (not owned; it must outlive the decorator).
class CDecoratorStoreParam : public IBaseStoreParam {
public:
    CDecoratorStoreParam(IBaseStoreParam* wrapped, const std::string& storeDir);

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::string saveParam() override;
    bool loadParamFromFile(const std::string& path) override;
    bool loadParam() override;

protected:
    // Takes the wrapped object's word on a missing file for a load that returned `loaded`.
    bool tookResultOf(bool loaded);

    IBaseStoreParam* m_wrapped;
};
