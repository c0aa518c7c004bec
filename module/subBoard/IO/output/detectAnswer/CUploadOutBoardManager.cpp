/*
 * Assembles the frames of an output-card push from part answers that do the writing. The
 * constructor creates the parts and adds them as push objects; fillFrame looks up two of them by
 * type, narrows both to one card at a time and joins what they return, so that the frames of one
 * card stay together.
 */
#include "module/subBoard/IO/output/detectAnswer/CUploadOutBoardManager.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/subBoard/IO/output/detectAnswer/CNetportFiberAnswers.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"

#include <iterator>
#include <utility>

namespace {
CObjectFactory::Register1<CUploadOutBoardManager> s_register("CUploadOutBoardManager");

void append(CBaseFrame::FrameList& frames, CBaseFrame::FrameList part)
{
    frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}
}  // namespace

CUploadOutBoardManager::CUploadOutBoardManager(std::string className)
    : CDetectSubBoard(std::move(className)),
      m_subBoardList(std::make_unique<CUpload0062>("CUpload0062")),
      m_timing(std::make_unique<CUpload0096>("CUpload0096")),
      m_netports(std::make_unique<CUpload00a1>("CUpload00a1"))
{
    addPushObj(m_subBoardList.get());
    addPushObj(m_timing.get());
    addPushObj(m_netports.get());
}

// Defined here, where the includes complete the forward-declared types that the unique_ptr members
// must be able to delete.
CUploadOutBoardManager::~CUploadOutBoardManager() = default;

CBaseFrame::FrameList CUploadOutBoardManager::fillFrame(bool last)
{
    CUpload0096* timing = getSubPushObj<CUpload0096>();
    CUpload00a1* netports = getSubPushObj<CUpload00a1>();
    FrameList frames;
    for (const SBoard& key : _getSubBoards()) {
        netports->setSubBoards({key});
        append(frames, netports->fillFrame(last));
        timing->setSubBoards({key});
        append(frames, timing->fillFrame(last));
    }
    return frames;
}
