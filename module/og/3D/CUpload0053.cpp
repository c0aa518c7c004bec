/*
 * Registers the class with the object factory under its name and passes kAnswerId to the base.
 */
#include "module/og/3D/CUpload0053.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CUpload0053> s_register("CUpload0053");
}  // namespace

CUpload0053::CUpload0053(std::string className) : CScreenPushStandIn(std::move(className), kAnswerId) {}
