#include "module/subBoard/IO/input/upload/CUploadInputBoardManager.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/detectAnswer/CDetect002c.h"
#include "module/subBoard/IO/input/stationLogo/CUploadStation.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"

#include <spdlog/spdlog.h>

#include <iterator>
#include <utility>

namespace {
void append(CBaseFrame::FrameList& frames, CBaseFrame::FrameList part)
{
    frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}
}  // namespace

CUploadInputBoardManager::CUploadInputBoardManager(std::string className) : CDetectSubBoard(std::move(className))
{
    m_members.push_back(std::make_unique<CUpload0063>("CUpload0063"));
    m_members.push_back(std::make_unique<CUpload0001>("CUpload0001"));
    m_members.push_back(std::make_unique<CUpload0002>("CUpload0002"));
    m_members.push_back(std::make_unique<CUpload0003>("CUpload0003"));
    m_members.push_back(std::make_unique<CUpload0004>("CUpload0004"));
    m_members.push_back(std::make_unique<CUpload0007>("CUpload0007"));
    m_members.push_back(std::make_unique<CUpload0008>("CUpload0008"));
    m_members.push_back(std::make_unique<CUpload000c>("CUpload000c"));
    m_members.push_back(std::make_unique<CUpload000d>("CUpload000d"));
    m_members.push_back(std::make_unique<CUpload0020>("CUpload0020"));
    m_members.push_back(std::make_unique<CUpload0021>("CUpload0021"));
    m_members.push_back(std::make_unique<CUpload0029>("CUpload0029"));
    m_members.push_back(std::make_unique<CUpload0023>("CUpload0023"));
    m_members.push_back(std::make_unique<CUpload0024>("CUpload0024"));
    m_members.push_back(std::make_unique<CUpload0026>("CUpload0026"));
    m_members.push_back(std::make_unique<CUpload0027>("CUpload0027"));
    m_members.push_back(std::make_unique<CUploadStation>("CUploadStation"));
    m_members.push_back(std::make_unique<CUpload002c>("CUpload002c"));
    for (const std::unique_ptr<IDataToHost>& member : m_members) {
        addPushObj(member.get());
    }
}

CUploadInputBoardManager::~CUploadInputBoardManager() = default;

bool CUploadInputBoardManager::setSubBoards(const std::list<SBoard>& boards)
{
    m_subBoards.clear();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    for (const SBoard& board : boards) {
        if (device != nullptr && device->getSubBoardSimulator<CInputBoardSimulator*>(board.slot, board.type, 1)) {
            m_subBoards.push_back(board);
        } else {
            // The push of every card hands in the other boards too: only input cards have this part,
            // and a board of another kind is left out quietly. The push of a card that was just
            // pulled (or is not in service) names a board the model still knows but that has
            // nothing to report: an ordinary step. A board the model does not know is a fault.
            const bool otherKind =
                device != nullptr && device->getSubBoardSimulator<CSubBoardSimulator*>(board.slot, board.type, 1);
            const bool outOfService =
                device != nullptr && device->getSubBoardSimulator<CSubBoardSimulator*>(board.slot, board.type, 0);
            spdlog::log(otherKind      ? spdlog::level::debug
                        : outOfService ? spdlog::level::info
                                       : spdlog::level::err,
                        "CUploadInputBoardManager::setSubBoards slot{} boardType{} not found", board.slot,
                        static_cast<int>(board.type));
        }
    }
    return true;
}

CBaseFrame::FrameList CUploadInputBoardManager::fillFrame(bool last)
{
    // The card answers in the order a host reads a card's state: types, names, signal, pictures,
    // clips, HDCP, the IP card's state, the variable-size names and clips, and the pairs last.
    const std::array<CDetectSubBoard*, kAnswersPerCard> answers{
        getSubPushObj<CUpload0063>(), getSubPushObj<CUpload0001>(), getSubPushObj<CUpload0026>(),
        getSubPushObj<CUpload0002>(), getSubPushObj<CUpload0003>(), getSubPushObj<CUpload0004>(),
        getSubPushObj<CUpload0007>(), getSubPushObj<CUpload0008>(), getSubPushObj<CUpload000c>(),
        getSubPushObj<CUpload0027>(), getSubPushObj<CUpload000d>(), getSubPushObj<CUpload0020>(),
        getSubPushObj<CUpload0021>(), getSubPushObj<CUpload0029>(), getSubPushObj<CUpload0023>(),
        getSubPushObj<CUpload0024>(), getSubPushObj<CUpload002c>()};
    CUploadStation* station = getSubPushObj<CUploadStation>();

    FrameList frames;
    for (const SBoard& key : _getSubBoards()) {
        for (CDetectSubBoard* answer : answers) {
            answer->setSubBoards({key});
            append(frames, answer->fillFrame(last));
        }
    }
    append(frames, station->fillFrame(last));
    return frames;
}
