/*
 * Registers CUpload00f1 under its own name, so CObjectFactory can create it.
 */
#include "module/base/detectAnswer/CUpload00f1.h"

#include "core/interface/CObjectFactory.h"

namespace {
CObjectFactory::Register1<CUpload00f1> s_register("CUpload00f1");
}  // namespace
