/*
 * Passes the calls on to the wrapped object, answering false or an empty string when there is
 * none; both loads also record their outcome in the decorator itself.
 */
#include "module/base/paramStore/CDecoratorStoreParam.h"

CDecoratorStoreParam::CDecoratorStoreParam(IBaseStoreParam* wrapped, const std::string& storeDir)
    : IBaseStoreParam(storeDir), m_wrapped(wrapped)
{
    if (m_wrapped != nullptr) {
        // Copied once, so a later change of the wrapped object's path does not reach this member.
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
    // The load runs before tookResultOf() is entered, so the result read there belongs to this
    // load.
    return tookResultOf(m_wrapped != nullptr && m_wrapped->loadParamFromFile(path));
}

bool CDecoratorStoreParam::loadParam()
{
    return tookResultOf(m_wrapped != nullptr && m_wrapped->loadParam());
}

bool CDecoratorStoreParam::tookResultOf(bool loaded)
{
    // Only the wrapped object's word that nothing was there makes a false result a missing file.
    if (loaded) {
        setLastLoadResult(ELoadResult::Loaded);
    } else {
        // Without a wrapped object the outcome is Failed, not Missing.
        const bool missing = m_wrapped != nullptr && m_wrapped->lastLoadResult() == ELoadResult::Missing;
        setLastLoadResult(missing ? ELoadResult::Missing : ELoadResult::Failed);
    }
    return loaded;
}
