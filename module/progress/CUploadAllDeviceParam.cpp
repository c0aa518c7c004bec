/*
 * Gathers the device's state into a single push by joining the frames of many smaller pushes. The
 * constructor creates the parts and registers them as sub-pushes; fillFrame then fetches each by
 * its type, gives some of them current data from the device model, and appends their frames to one
 * list. The order of the calls in fillFrame, not the order of creation, decides the order of the
 * frames. Parts that need cards, screens or cameras receive them at fill time, so a push made
 * earlier still reports what the model holds when it is filled.
 */
#include "module/progress/CUploadAllDeviceParam.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetect0060.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/detectAnswer/CInputGroupAnswers.h"
#include "module/base/detectAnswer/CUpload0061.h"
#include "module/base/detectAnswer/CUpload007e.h"
#include "module/base/detectAnswer/CUpload30b1.h"
#include "module/base/detectAnswer/CUploadSubBoardManager.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"
#include "module/paramBackup/CDetect0084.h"
#include "module/paramBackup/CDetect32b1.h"
#include "module/subBoard/CSubBoardSimulator.h"
#include "module/subBoard/IO/input/IPx2/CIpInputAnswers.h"
#include "module/subBoard/IO/input/upload/CIpcListUploads.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewAnswers.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/uDisk/CDetect006f.h"
#include "module/uDisk/CDetect3fb1.h"

#include <iterator>
#include <utility>

namespace {
// Constructed during static initialisation; nothing else here refers to it, as its purpose is the
// registration under this class name.
CObjectFactory::Register1<CUploadAllDeviceParam> s_register("CUploadAllDeviceParam");

// Moves the frames out of the by-value list, keeping their order, so a caller passing a temporary
// copies no frame.
void append(CBaseFrame::FrameList& all, CBaseFrame::FrameList part)
{
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

// A null part is skipped, so a missing sub-push leaves out its own frames and the rest still go
// out.
template <class T>
void fillInto(T* part, CBaseFrame::FrameList& all)
{
    if (part != nullptr) {
        append(all, part->fillFrame(false));
    }
}
}  // namespace

// m_parts owns the parts while addPushObj gets plain pointers to them, so no part may be removed
// or replaced while this object is in use. A new part also needs its own call in fillFrame; being
// created here does not send it. The order differs on purpose of neither list: CUpload30b1 is
// created ninth but filled second.
CUploadAllDeviceParam::CUploadAllDeviceParam(std::string className) : IDataToHost(std::move(className))
{
    m_parts.push_back(std::make_unique<CUpload0060>("CUpload0060"));
    m_parts.push_back(std::make_unique<CUpload0089>(0, tagSInterface{}));
    m_parts.push_back(std::make_unique<CUpload0061>("CUpload0061"));
    m_parts.push_back(std::make_unique<CUploadSubBoardManager>("CUploadSubBoardManager"));
    m_parts.push_back(std::make_unique<CUploadOutputGrpoupManager>("CUploadOutputGrpoupManager"));
    m_parts.push_back(std::make_unique<Obsolete::CUpload0084>("CUpload0084"));
    m_parts.push_back(std::make_unique<CUpload32b1>("CUpload32b1"));
    m_parts.push_back(std::make_unique<CUpload01b2>(0, tagSInterface{}));
    m_parts.push_back(std::make_unique<CUpload30b1>("CUpload30b1"));
    m_parts.push_back(std::make_unique<CUpload0082>("CUpload0082"));
    m_parts.push_back(std::make_unique<CUpload007a>("CDetect007a"));
    m_parts.push_back(std::make_unique<CUpload0083>("CUpload0083"));
    m_parts.push_back(std::make_unique<CUpload007b>("CDetect007b"));
    m_parts.push_back(std::make_unique<CUpload35b1>("CDetect35b1"));
    m_parts.push_back(std::make_unique<CUpload007e>("CUpload007e"));
    m_parts.push_back(std::make_unique<CUpload006f>("CUpload006f"));
    m_parts.push_back(std::make_unique<CUpload3fb1>("CUpload3fb1"));
    m_parts.push_back(std::make_unique<CUpload0086>());
    m_parts.push_back(std::make_unique<CUpload38b1>("CUpload38b1"));
    m_parts.push_back(std::make_unique<CUpload009c>("CUpload009c"));
    for (const auto& part : m_parts) {
        addPushObj(part.get());
    }
}

CUploadAllDeviceParam::~CUploadAllDeviceParam() = default;

CBaseFrame::FrameList CUploadAllDeviceParam::fillFrame(bool /*last*/)
{
    FrameList all;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    CDeviceSimulatorHelper* hub = device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;

    fillInto(getSubPushObj<CUpload0060>(), all);
    fillInto(getSubPushObj<CUpload30b1>(), all);
    fillInto(getSubPushObj<CUpload0089>(), all);
    fillInto(getSubPushObj<CUpload0061>(), all);

    // The card list is read afresh for every fill; without a device an empty list is handed over
    // and the part is still filled.
    if (auto* cards = getSubPushObj<CUploadSubBoardManager>()) {
        cards->setSubBoards(device != nullptr ? device->getSubBoardSimulatorsKey<CSubBoardSimulator*>(1)
                                              : std::list<SBoard>{});
        fillInto(cards, all);
    }
    if (auto* screens = getSubPushObj<CUploadOutputGrpoupManager>()) {
        COutputGroupManger* manager = hub != nullptr ? hub->getOgManger() : nullptr;
        // Assigned even when there is no manager: the empty vector replaces the groups of an
        // earlier fill, which would otherwise be reported again.
        screens->m_outputGroups =
            manager != nullptr ? manager->getVectorOutputGroup() : std::vector<std::shared_ptr<COutputGroup>>{};
        fillInto(screens, all);
    }

    fillInto(getSubPushObj<Obsolete::CUpload0084>(), all);
    fillInto(getSubPushObj<CUpload32b1>(), all);
    fillInto(getSubPushObj<CUpload01b2>(), all);
    fillInto(getSubPushObj<CUpload0082>(), all);
    fillInto(getSubPushObj<CUpload007a>(), all);
    fillInto(getSubPushObj<CUpload0083>(), all);
    fillInto(getSubPushObj<CUpload007b>(), all);
    fillInto(getSubPushObj<CUpload35b1>(), all);
    fillInto(getSubPushObj<CUpload007e>(), all);

    // Each USB-disk list once per file type, in the order the hosts expect them.
    auto* files = getSubPushObj<CUpload006f>();
    auto* names = getSubPushObj<CUpload3fb1>();
    // One object serves several file types, so the type must be set right before each fill, and
    // the frames are moved into the result before the next type is set.
    const auto fileList = [&](uint8_t type) {
        files->setFileType(type);
        fillInto(files, all);
    };
    const auto fileNames = [&](uint8_t type) {
        names->setFileType(type);
        fillInto(names, all);
    };
    // Both parts are needed because the lambdas call setFileType without a check; if either is
    // missing, neither kind of list is sent. The types are not simply paired: after list and names
    // of type 0 come the lists of 1 and 2, then the names of 1 and 2.
    if (files != nullptr && names != nullptr) {
        fileList(0);
        fileNames(0);
        fileList(1);
        fileList(2);
        fileNames(1);
        fileNames(2);
    }

    fillInto(getSubPushObj<CUpload0086>(), all);
    if (auto* cameras = getSubPushObj<CUpload38b1>()) {
        CBasicData* basic = hub != nullptr ? hub->getBasicData() : nullptr;
        // Without basic data the part gets an empty camera list and is still filled.
        cameras->SetVibIpcs(basic != nullptr ? basic->getIpcListData().GetVibIpcVector()
                                             : std::vector<tagSVibIpcInfo>{});
        fillInto(cameras, all);
    }

    // Only the newer preview board answers 0x009c.
    if (device != nullptr) {
        // Unlike the lists above, this part is not filled with an empty list: without such a board
        // it adds nothing. With one, only the key of the first board found is passed on.
        if (auto* preview = device->getFirstSubBoardSimulator<CPreviewBoardRK3588Simulator*>(1)) {
            if (auto* boards = getSubPushObj<CUpload009c>()) {
                boards->setSubBoards({preview->getBoardKey()});
                fillInto(boards, all);
            }
        }
    }
    return all;
}
