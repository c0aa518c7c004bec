/*
 * Registers CUpload07d8 by name and sets its answer id once the base constructor has run.
 */
#include "module/base/detectAnswer/CUpload07d8.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload07d8> s_register("CUpload07d8");
}  // namespace

CUpload07d8::CUpload07d8(std::string className) : CDetect07d8(std::move(className))
{
    m_answerId = 0x07d8;
}
