/*
 * Registers CUpload0061 under its own name, so CObjectFactory can create it.
 */
#include "module/base/detectAnswer/CUpload0061.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CUpload0061> s_register("CUpload0061");
}  // namespace
