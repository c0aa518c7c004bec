/*
 * Registers CUpload0067 under its own name, so CObjectFactory can create it.
 */
#include "module/base/detectAnswer/CUpload0067.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CUpload0067> s_register("CUpload0067");
}  // namespace
