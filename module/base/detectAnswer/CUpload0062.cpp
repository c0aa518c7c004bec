/*
 * Registers CUpload0062 under its own name, so CObjectFactory can create it.
 */
#include "module/base/detectAnswer/CUpload0062.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CUpload0062> s_register("CUpload0062");
}  // namespace
