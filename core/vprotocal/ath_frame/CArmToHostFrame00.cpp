/*
 * Registers a family of host-bound frame classes with the object factory and gives each a process
 * that yields no frames. The registration objects have namespace scope and carry the name under
 * which each class is registered. On construction the class name travels from the derived class
 * through CArmToHostFrame00 and CArmToHostBaseFrame to CBaseFrame. No object here adds state of
 * its own.
 */
#include "core/vprotocal/ath_frame/CArmToHostFrame00.h"

#include "core/interface/CObjectFactory.h"

#include <utility>

namespace {
CObjectFactory::Register1<CArmToHostFrame00> s_register00("CArmToHostFrame00");
CObjectFactory::Register1<CArmToHostFrame00ef> s_register00ef("CArmToHostFrame00ef");
CObjectFactory::Register1<CArmToHostFrame00F1> s_register00F1("CArmToHostFrame00F1");
CObjectFactory::Register1<CArmToHostFrame00F2> s_register00F2("CArmToHostFrame00F2");
CObjectFactory::Register1<CArmToHostFrame00F3> s_register00F3("CArmToHostFrame00F3");
CObjectFactory::Register1<CArmToHostFrame00F4> s_register00F4("CArmToHostFrame00F4");
CObjectFactory::Register1<CArmToHostFrame00F5> s_register00F5("CArmToHostFrame00F5");
}  // namespace

CArmToHostFrame00::CArmToHostFrame00(std::string className) : CArmToHostBaseFrame(std::move(className)) {}

// Returns an empty list, so a caller that walks the result does nothing.
CBaseFrame::FrameList CArmToHostFrame00::process()
{
    return {};
}

// This class and the ones below derive from CArmToHostFrame00 and repeat its empty process, so
// each can gain its own behaviour without touching the others.
CArmToHostFrame00ef::CArmToHostFrame00ef(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00ef::process()
{
    return {};
}

CArmToHostFrame00F1::CArmToHostFrame00F1(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00F1::process()
{
    return {};
}

CArmToHostFrame00F2::CArmToHostFrame00F2(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00F2::process()
{
    return {};
}

CArmToHostFrame00F3::CArmToHostFrame00F3(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00F3::process()
{
    return {};
}

CArmToHostFrame00F4::CArmToHostFrame00F4(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00F4::process()
{
    return {};
}

CArmToHostFrame00F5::CArmToHostFrame00F5(std::string className) : CArmToHostFrame00(std::move(className)) {}

CBaseFrame::FrameList CArmToHostFrame00F5::process()
{
    return {};
}
