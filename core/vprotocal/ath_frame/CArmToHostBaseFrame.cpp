/*
 * Registers the class with the object factory under its own name and passes the constructor's name
 * on to CBaseFrame.
 */
#include "core/vprotocal/ath_frame/CArmToHostBaseFrame.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CArmToHostBaseFrame> s_register("CArmToHostBaseFrame");
}

CArmToHostBaseFrame::CArmToHostBaseFrame(std::string className) : CBaseFrame(std::move(className)) {}
