/*
 * Registers push answer classes with the object factory during static initialisation, each under
 * its own class name as the key, and defines the one getInputBoards override that logs. The
 * registration objects are local to this file and matter only for what their constructors do.
 */
#include "module/subBoard/IO/input/upload/CInputUploads.h"

#include "core/interface/CObjectFactory.h"
#include "module/subBoard/IO/input/upload/CUploadInputBoardManager.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CUpload0001> s_register0001("CUpload0001");
CObjectFactory::Register1<CUpload0002> s_register0002("CUpload0002");
CObjectFactory::Register1<CUpload0003> s_register0003("CUpload0003");
CObjectFactory::Register1<CUpload0004> s_register0004("CUpload0004");
CObjectFactory::Register1<CUpload0007> s_register0007("CUpload0007");
CObjectFactory::Register1<CUpload0008> s_register0008("CUpload0008");
CObjectFactory::Register1<CUpload000c> s_register000c("CUpload000c");
CObjectFactory::Register1<CUpload000d> s_register000d("CUpload000d");
CObjectFactory::Register1<CUpload0026> s_register0026("CUpload0026");
CObjectFactory::Register1<CUpload0027> s_register0027("CUpload0027");
CObjectFactory::Register1<CUploadInputBoardManager> s_registerInputBoardManager("CUploadInputBoardManager");
}  // namespace

std::list<SBoard> CUpload0002::getInputBoards()
{
    // The qualified call skips virtual dispatch and reads the cards given to setSubBoards, as the
    // inline overrides do.
    std::list<SBoard> boards = CDetectSubBoard::_getSubBoards();
    spdlog::info("CUpload0002 getInputBoards {}", boards.size());
    return boards;
}
