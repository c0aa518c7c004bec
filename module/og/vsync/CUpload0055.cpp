#include "module/og/vsync/CUpload0055.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload0055> s_register("CUpload0055");
}  // namespace

CUpload0055::CUpload0055(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

void CUpload0055::setOutputGroups(const std::vector<SScreenGroupId>& screens)
{
    m_outputGroups = screens;
}

std::vector<SScreenGroupId> CUpload0055::getOutputGroups() const
{
    return m_outputGroups;
}
