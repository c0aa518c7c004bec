#include "module/base/paramStore/CDecoratorStoreParam.h"

CDecoratorStoreParam::CDecoratorStoreParam(IBaseStoreParam* wrapped, const std::string& storeDir)
    : IBaseStoreParam(storeDir), m_wrapped(wrapped)
{
    if (m_wrapped != nullptr) {
        m_storePath = m_wrapped->getStorePath();
    }
}

bool CDecoratorStoreParam::paramToJson(nlohmann::json& json)
{
    return m_wrapped != nullptr && m_wrapped->paramToJson(json);
}

bool CDecoratorStoreParam::loadParamFromJson(const nlohmann::json& json)
{
    return m_wrapped != nullptr && m_wrapped->loadParamFromJson(json);
}

std::string CDecoratorStoreParam::saveParam()
{
    return m_wrapped != nullptr ? m_wrapped->saveParam() : std::string();
}

bool CDecoratorStoreParam::loadParamFromFile(const std::string& path)
{
    return m_wrapped != nullptr && m_wrapped->loadParamFromFile(path);
}

bool CDecoratorStoreParam::loadParam()
{
    return m_wrapped != nullptr && m_wrapped->loadParam();
}
