/*
 * Registers CUpload30b1 under its own name, so CObjectFactory can create it.
 */
#include "module/base/detectAnswer/CUpload30b1.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CUpload30b1> s_register("CUpload30b1");
}  // namespace
