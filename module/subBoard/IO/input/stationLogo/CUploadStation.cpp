/*
 * Builds the station-logo share of the input-card push by driving three sub-pushes over the
 * device's cards. The constructor registers them with the base class, and filling looks them up by
 * type, points each at one card at a time and joins their frames into one list, grouped by card.
 */
#include "module/subBoard/IO/input/stationLogo/CUploadStation.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoAnswers.h"

#include <iterator>
#include <utility>

CUploadStation::CUploadStation(std::string className)
    : CDetectInputBoard(std::move(className)),
      m_text(std::make_unique<CUpload0005>("CUpload0005")),
      m_picture(std::make_unique<CUpload0006>("CUpload0006")),
      m_pictureItems(std::make_unique<CUpload002a>("CUpload002a"))
{
    // The base gets raw pointers; the unique_ptr members remain the owners.
    addPushObj(m_text.get());
    addPushObj(m_picture.get());
    addPushObj(m_pictureItems.get());
}

// Defined here because the header only forward-declares the push types, and unique_ptr needs them
// complete to delete them.
CUploadStation::~CUploadStation() = default;

CBaseFrame::FrameList CUploadStation::fillFrame(bool last)
{
    FrameList frames;
    CUpload0005* text = getSubPushObj<CUpload0005>();
    CUpload0006* picture = getSubPushObj<CUpload0006>();
    CUpload002a* pictureItems = getSubPushObj<CUpload002a>();
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    if (device == nullptr || text == nullptr || picture == nullptr || pictureItems == nullptr) {
        return frames;
    }
    const auto append = [&frames, last, this](IDataToHost& push, const SBoard& card) {
        // Narrows the push to this card before it fills, so its frames cover no other. The cast is
        // unchecked: whatever is passed in must derive from CDetectSubBoard.
        static_cast<CDetectSubBoard&>(push).setSubBoards({card});
        push.setCmdIDAndInterface(m_cmdId, m_interface);
        push.setUpdateIdx(m_updateIdx);
        FrameList part = push.fillFrame(last);
        frames.insert(frames.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    for (const SBoard& card : device->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1)) {
        append(*text, card);
        append(*picture, card);
        append(*pictureItems, card);
    }
    return frames;
}
