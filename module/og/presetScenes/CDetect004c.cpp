/*
 * Registers the empty answer 0x004C and its push form with the object factory and sets the answer
 * id.
 */
#include "module/og/presetScenes/CDetect004c.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CDetect004c> s_registerDetect004c("CDetect004c");
CObjectFactory::Register1<CUpload004c> s_registerUpload004c("CUpload004c");
}  // namespace

CDetect004c::CDetect004c(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}
