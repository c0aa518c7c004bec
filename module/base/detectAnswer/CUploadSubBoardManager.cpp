/*
 * Builds one push out of up to four parts and joins their frames in a fixed order. The constructor
 * makes two parts directly and asks CObjectFactory for the other two, which stay out when it
 * returns null. On each fill the current card list is handed on to the later parts just before
 * they are filled.
 */
#include "module/base/detectAnswer/CUploadSubBoardManager.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CUpload0062.h"
#include "module/base/detectAnswer/CUpload00f1.h"

#include <iterator>
#include <utility>

namespace {
CObjectFactory::Register1<CUploadSubBoardManager> s_register("CUploadSubBoardManager");

void append(CBaseFrame::FrameList& frames, CBaseFrame::FrameList part)
{
    frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}
}  // namespace

CUploadSubBoardManager::CUploadSubBoardManager(std::string className)
    : CDetectSubBoard(std::move(className)),
      m_subBoardList(std::make_unique<CUpload0062>("CUpload0062")),
      m_temperatures(std::make_unique<CUpload00f1>("CUpload00f1")),
      m_inputBoards(CObjectFactory::createSharedPtrObject<CDetectSubBoard>("CUploadInputBoardManager")),
      m_outBoards(CObjectFactory::createSharedPtrObject<CDetectSubBoard>("CUploadOutBoardManager"))
{
    // The parts are passed as raw pointers; the members keep the ownership.
    addPushObj(m_subBoardList.get());
    addPushObj(m_temperatures.get());
    if (m_inputBoards) {
        addPushObj(m_inputBoards.get());
    }
    if (m_outBoards) {
        addPushObj(m_outBoards.get());
    }
}

CUploadSubBoardManager::~CUploadSubBoardManager() = default;

CBaseFrame::FrameList CUploadSubBoardManager::fillFrame(bool last)
{
    FrameList frames;
    append(frames, m_subBoardList->fillFrame(false));
    const std::list<SBoard> cards = _getSubBoards();
    // The chip temperatures of the cards this push is about.
    m_temperatures->setSubBoards(cards);
    append(frames, m_temperatures->fillFrame(false));
    // The order of the tests matters: setSubBoards must hand over the cards before _getSubBoards
    // can tell whether this part has one to report. With none, it adds no frames.
    if (m_inputBoards && m_inputBoards->setSubBoards(cards) && !m_inputBoards->_getSubBoards().empty()) {
        append(frames, m_inputBoards->fillFrame(last));
    }
    if (m_outBoards && m_outBoards->setSubBoards(cards) && !m_outBoards->_getSubBoards().empty()) {
        append(frames, m_outBoards->fillFrame(last));
    }
    return frames;
}
