/*
 * Makes the push of answer 0x0056 creatable by name through the object factory and holds its
 * screens, which each setOutputGroups call replaces as a whole.
 */
#include "module/og/outputGroup/CUpload0056.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload0056> s_register("CUpload0056");
}  // namespace

CUpload0056::CUpload0056(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

void CUpload0056::setOutputGroups(const std::vector<SScreenGroupId>& screens)
{
    m_outputGroups = screens;
}

std::vector<SScreenGroupId> CUpload0056::getOutputGroups() const
{
    return m_outputGroups;
}
