/*
 * Registers CUpload01b0 by name and sets its answer id; the default constructor delegates, so both
 * ways share that step.
 */
#include "module/base/detectAnswer/CUpload01b0.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload01b0> s_register("CUpload01b0");
}  // namespace

CUpload01b0::CUpload01b0() : CUpload01b0("CUpload01b0") {}

CUpload01b0::CUpload01b0(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}
