/*
 * Registers the 0x0055 push by class name and passes its answer id to the base.
 */
#include "module/og/vsync/CUpload0055.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload0055> s_register("CUpload0055");
}  // namespace

CUpload0055::CUpload0055(std::string className) : CScreenPushStandIn(std::move(className), kAnswerId) {}
