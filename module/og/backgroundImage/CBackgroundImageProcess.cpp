/*
 * Carries out one background-picture operation per object: updateProcessInfo picks the path from
 * m_operate, and an object that has a screen then queues that screen's picture object for saving.
 * The static start functions hand the object to the drawing budget together with the bytes
 * drawingBytes estimates, or to a runner set for tests. Import and apply each start a second
 * thread that reports progress; the working thread sets flags to end it and joins it before
 * writing the final status. A process-wide flag admits one import at a time and is given back by
 * updateProcessInfo or the destructor.
 */
#include "module/og/backgroundImage/CBackgroundImageProcess.h"

#include "core/interface/IDataToHost.h"
#include "core/interface/tagEReturnStatus.h"
#include "module/base/detectAnswer/CDetect0089.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"
#include "module/deviceMonitor/CMonitoringData.h"
#include "module/og/backgroundImage/CDetect06b9.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/layer/COutputGroupLayer.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/progress/CDetect0078.h"
#include "module/toFpgaFrame/CA2FBackgroundImgFrame.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "platform/graphics/CCompressedImage.h"
#include "platform/graphics/CRgbaBitmap.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/picture/CFittedPicture.h"
#include "runtime/picture/CPictureImportCheck.h"
#include "runtime/picture/CSkiaPicture.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/CMD5.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t kMd5Chunk = 10 * 1024 * 1024;
// Stands in the result field while work is under way; the real result replaces it together with
// kDone.
constexpr uint16_t kRunning = 255;
constexpr uint16_t kDone = 10000;
// Kept below kDone, so an apply that outlasts its estimate stops climbing at 9900 and 10000
// appears only with the final result.
constexpr uint16_t kProgressCeiling = 9900;
// The kind of file of a background-picture import in the basic data's import status.
constexpr auto kFileTypeBackground = static_cast<EFileImportExportType>(5);

// Result codes written to the import status. Import_Missing is also the code for thumbnails that
// could not be made or copied to the public folder.
enum EImportResult : uint8_t {
    Import_Success = 0,
    Import_Unreadable = 3,
    Import_CopyFailed = 13,
    Import_Missing = 52,
    Import_TooLarge = 53,
};

// One flag for the whole process, not one per screen: an import on one screen blocks a reservation
// for any other.
std::atomic<bool> g_importReserved{false};
std::mutex g_seamMutex;
CBackgroundImageProcess::Runner g_runner;  // guarded by g_seamMutex
CSleepSeam g_sleep;

void sleepFor(std::chrono::milliseconds duration)
{
    g_sleep(duration);
}

// Null when there is no simulator; callers test the result before they use it.
CDeviceSimulatorHelper* hub()
{
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    return device != nullptr ? device->getDeviceSimulatorHelper() : nullptr;
}

double processorMs()
{
    return static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

}  // namespace

// Takes over a reservation made earlier with reserveImport. Constructing this without one would
// make the destructor or updateProcessInfo clear a reservation that belongs to another import.
CBackgroundImageProcess::CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageMode,
                                                 uint8_t imageId, std::string imageName, std::string sourcePath,
                                                 uint16_t cmdId, const tagSInterface& from, CEventCreator* creator)
    : CProcessBase(cmdId, from, creator),
      m_og(std::move(screen)),
      m_imageName(std::move(imageName)),
      m_sourcePath(std::move(sourcePath)),
      m_imageMode(imageMode),
      m_imageId(imageId),
      m_operate(ImageOperate_Import),
      m_holdsImportReservation(true)
{
}

// Sets no picture id: the picture to send is read from the screen's own model when the work runs.
CBackgroundImageProcess::CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint16_t cmdId,
                                                 const tagSInterface& from, CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_og(std::move(screen)), m_operate(ImageOperate_Apply)
{
}

CBackgroundImageProcess::CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageId, uint16_t cmdId,
                                                 const tagSInterface& from, CEventCreator* creator)
    : CProcessBase(cmdId, from, creator), m_og(std::move(screen)), m_imageId(imageId), m_operate(ImageOperate_Delete)
{
}

// Fills m_screens and leaves m_og empty, so without setOperate(ImageOperate_Apply) deleteImage
// would find no screen and return at once.
CBackgroundImageProcess::CBackgroundImageProcess(std::vector<std::shared_ptr<COutputGroup>> screens)
    : CProcessBase(0, tagSInterface{}, nullptr), m_screens(std::move(screens)), m_operate(ImageOperate_Delete)
{
}

// The card type is kept as one byte and cast back to ESubBoardID in applyImageToSubBoard, so its
// values have to fit in eight bits.
CBackgroundImageProcess::CBackgroundImageProcess(const SBoard& board)
    : CProcessBase(0, tagSInterface{}, nullptr),
      m_operate(ImageOperate_ApplyToBoards),
      m_cardSlot(board.slot),
      m_cardType(static_cast<uint8_t>(board.type))
{
}

CBackgroundImageProcess::~CBackgroundImageProcess()
{
    // An import that never ran still gives its reservation back.
    if (m_holdsImportReservation) {
        releaseImport();
    }
}

// Has to be called before start: drawingBytes reads m_operate to size the budget request, and
// updateProcessInfo reads it later, possibly on another thread.
bool CBackgroundImageProcess::setOperate(const EImageOperate& operate)
{
    m_operate = operate;
    return true;
}

// Test and set in one atomic step: of two commands arriving together exactly one gets true. On
// failure the exchange changes only the local `expected`, and the flag stays with its holder.
bool CBackgroundImageProcess::reserveImport()
{
    bool expected = false;
    return g_importReserved.compare_exchange_strong(expected, true);
}

// Clears the flag without checking who holds it; m_holdsImportReservation is what limits an object
// to one release.
void CBackgroundImageProcess::releaseImport()
{
    g_importReserved = false;
}

bool CBackgroundImageProcess::importReserved()
{
    return g_importReserved.load();
}

void CBackgroundImageProcess::setRunnerForTesting(Runner runner)
{
    std::lock_guard<std::mutex> lock(g_seamMutex);
    g_runner = std::move(runner);
}

void CBackgroundImageProcess::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

bool CBackgroundImageProcess::start(const std::shared_ptr<CBackgroundImageProcess>& process)
{
    Runner runner;
    {
        // The runner is copied under the lock and called after it is released, so a runner may
        // itself call start or setRunnerForTesting without locking the mutex twice.
        std::lock_guard<std::mutex> lock(g_seamMutex);
        runner = g_runner;
    }
    // A runner takes the process before the null check and without m_inBudget, so an apply it runs
    // still goes through the budget in updateProcessInfo.
    if (runner) {
        runner(process);
        return true;
    }
    if (process == nullptr) {
        return false;
    }
    // Set before the hand-over, because another thread may enter updateProcessInfo at once. With
    // the flag set, applyImage draws directly instead of asking the budget for a second share
    // while it already holds the first.
    process->m_inBudget = true;
    return CDrawingBudget::instance().runEvent(process->drawingBytes(), process);
}

CDrawingBudget::CPlace CBackgroundImageProcess::reserveApply(SScreenGroupId screen)
{
    // The key holds the kind, the screen and the operation but no picture id, so two applies to
    // one screen share a key even when the picture changed in between.
    return CDrawingBudget::instance().reserve(CDrawingBudget::item(
        CDrawingBudget::EItemKind::Background, screen.getValue(), 0, static_cast<uint8_t>(ImageOperate_Apply)));
}

bool CBackgroundImageProcess::start(CDrawingBudget::CPlace& place,
                                    const std::shared_ptr<CBackgroundImageProcess>& process)
{
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(g_seamMutex);
        runner = g_runner;
    }
    if (runner) {
        // The runner does not go through the drawing line, so the caller's place is reset here
        // rather than left reserved.
        place = {};
        runner(process);
        return true;
    }
    if (process == nullptr) {
        place = {};
        return false;
    }
    process->m_inBudget = true;
    return place.runEvent(process->drawingBytes(), process);
}

// Estimates from the state at the moment of the call, which start makes on the caller's thread
// before the work is queued. Sizes are widened to size_t before they are multiplied, so large
// canvases do not overflow an int.
std::size_t CBackgroundImageProcess::drawingBytes() const
{
    constexpr std::size_t kPackets = 2 * CA2FBackgroundImgFrame::kPieceBytes;
    switch (m_operate) {
        case ImageOperate_Import: {
            if (m_og == nullptr) {
                return 0;
            }
            // Counts the source's decoder plus two thumbnails. A 1600x900 canvas gives 800x450, or
            // 360000 pixels; at 4 bytes each that is 1440000 bytes, taken twice. The lower bound
            // of 1 keeps a very flat canvas, whose height truncates to 0, from counting as
            // nothing.
            const SOGCanvas canvas = m_og->getLayer()->getCanvas();
            const auto thumbnail =
                static_cast<std::size_t>(kThumbnailWidth) *
                static_cast<std::size_t>(std::max(1, thumbnailHeight(static_cast<uint16_t>(canvas.size.width),
                                                                     static_cast<uint16_t>(canvas.size.height)))) *
                CRgbaBitmap::kBytesPerPixel;
            return static_cast<std::size_t>(CPictureImportCheck::decoderBytes(m_sourcePath)) + 2 * thumbnail;
        }
        case ImageOperate_Apply: {
            // Several screens count as the most demanding one, not as their sum. A 1920x1080
            // canvas has 2073600 pixels and so keeps at most 6220800 bytes, to which the decoder's
            // share for that screen's picture is added.
            std::size_t most = 0;
            const std::vector<std::shared_ptr<COutputGroup>> screens =
                m_og != nullptr ? std::vector<std::shared_ptr<COutputGroup>>{m_og} : m_screens;
            for (const std::shared_ptr<COutputGroup>& screen : screens) {
                COutputGroupBackgroundImage& image = *screen->getImage();
                tagSOGImageInfo current;
                // A screen that shows nothing, or has no current picture, costs nothing. If that
                // holds for all of them, `most` stays 0 and the packet bytes are left out as well.
                if (image.getImageIsShow() == 0 || !image.getCurrentImageInfo(current)) {
                    continue;
                }
                const SOGCanvas canvas = screen->getLayer()->getCanvas();
                const std::size_t kept = std::min<std::size_t>(
                    static_cast<std::size_t>(canvas.size.width) * canvas.size.height, CRgbaBitmap::kMaxPixels);
                most = std::max<std::size_t>(
                    most, kept * 3 +
                              CPictureImportCheck::decoderBytes(image.getStoreBkgImgDir(current.id) + "/src/srcImage"));
            }
            return most == 0 ? 0 : most + kPackets;
        }
        case ImageOperate_ApplyToBoards:
            // The card's screen is found as the work runs: counted as the largest canvas there is.
            return static_cast<std::size_t>(CRgbaBitmap::kMaxPixels) * 3 + kPackets;
        case ImageOperate_Delete: break;
    }
    return 0;
}

// Does nothing without m_og, so an apply to several screens and a send to one card queue no save.
void CBackgroundImageProcess::save() const
{
    if (m_og != nullptr) {
        SStoreParamItem({m_og->getImage()}, {}, false).activeSaveThread();
    }
}

// Reads m_og without a check; deleteImage, its caller, has already returned when there is no
// screen.
void CBackgroundImageProcess::pushChangeCounter() const
{
    auto counter = std::make_shared<CUpload0033>("CUpload0033");
    counter->setCmdIDAndInterface(m_cmdId, m_interface);
    counter->setParamID(EBackgroundImage, m_og->getOutputGroupIdx());
    IDataToHost::pushSharedPtrToHost({counter}, UploadMethod_Active);
}

void CBackgroundImageProcess::updateProcessInfo()
{
    spdlog::info("CBackgroundImageProcess::updateProcessInfo m_operate{}", static_cast<uint32_t>(m_operate));
    switch (m_operate) {
        case ImageOperate_Import: importImage(); break;
        case ImageOperate_Apply:
            if (m_inBudget) {
                applyImage();
            } else {
                // Run in a chain of its own (the power-on restore): its drawing still takes its
                // turn in the device's budget, on this thread.
                CDrawingBudget::instance().runHere(drawingBytes(), [this] { applyImage(); });
            }
            break;
        case ImageOperate_Delete: deleteImage(); break;
        case ImageOperate_ApplyToBoards: applyImageToSubBoard(); break;
        default: break;
    }
    // The storage figures are refreshed and pushed after an operation that is not an apply,
    // whether or not it succeeded.
    if (m_operate != ImageOperate_Apply) {
        if (CDeviceSimulatorHelper* h = hub(); h != nullptr && h->getMonitoringData() != nullptr) {
            h->getMonitoringData()->updateBackgroundStorageSize();
        }
        auto monitoring = std::make_shared<CDetect0089>("CDetect0089");
        monitoring->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({monitoring}, UploadMethod_Active);
    }
    save();
    // The member is cleared first so that the destructor does not release again, by which time the
    // flag may belong to a newer import. If the work throws before this point the member stays
    // true and the destructor gives the reservation back.
    if (m_holdsImportReservation) {
        m_holdsImportReservation = false;
        releaseImport();
    }
}

int CBackgroundImageProcess::thumbnailHeight(uint16_t canvasWidth, uint16_t canvasHeight)
{
    // Avoids a division by zero; generateThumbnails treats the 0 as a failure. Otherwise the
    // result is cut, not rounded: 1600x901 gives 0.5 * 901 = 450.5, so 450, and 6400x4 gives 0.125
    // * 4 = 0.5, so 0.
    if (canvasWidth == 0) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(kThumbnailWidth) / canvasWidth * canvasHeight);
}

// Makes the three files in turn and stops at the first failure. Files already written stay in
// `folder`, and the caller has to remove them, as importImage does.
bool CBackgroundImageProcess::generateThumbnails(const std::string& source, uint16_t canvasWidth, uint16_t canvasHeight,
                                                 const std::string& folder)
{
    spdlog::info("{}, start to generate thumnail", "generateThumbnails");
    const int height = thumbnailHeight(canvasWidth, canvasHeight);
    if (height <= 0) {
        spdlog::error(" generateThumbnails tarvik fullScreenThumbnail || !fullScreenThumbnail->isDataVaild() failed");
        return false;
    }
    // Each thumbnail is drawn at its own size straight from the picture, decoded no larger than the
    // thumbnail shows it: no copy of the canvas's size is made.
    const auto saved = [&](int mode, int fittedWidth, int fittedHeight, const std::string& name) {
        CFittedPicture fitted;
        CRgbaBitmap drawn;
        if (!fitted.open(source, mode, fittedWidth, fittedHeight, kThumbnailWidth, height) || !fitted.draw(drawn)) {
            spdlog::error("generateThumbnails tarvik pPicHanle->loadImage failed src{}", source);
            return false;
        }
        const std::string path = folder + "/" + name;
        // Counts as made only when both the save and the sync succeed.
        return CSkiaPicture(drawn).saveImage(path) && CFileHandler::SyncFile(path);
    };
    // The stretched and letterboxed pictures are fitted to the thumbnail's own box. The tiled one
    // further down is fitted to the canvas size instead, so its tiles repeat as they would on the
    // canvas.
    if (!saved(CFittedPicture::Stretched, kThumbnailWidth, height, "FUL" + COsdUniqueName::next() + ".webp")) {
        return false;
    }
    spdlog::info("{}, success to full screen stretching thumbnail!", "generateThumbnails");
    if (!saved(CFittedPicture::Letterboxed, kThumbnailWidth, height,
               "PRO" + COsdUniqueName::nextVersion1() + ".webp")) {
        return false;
    }
    spdlog::info("{}, success to generate proportion stretching thumbnail!", "generateThumbnails");
    // The canvas tiled, shrunk to the thumbnail.
    if (!saved(CFittedPicture::Tiled, canvasWidth, canvasHeight, "TIL" + COsdUniqueName::random4() + ".webp")) {
        spdlog::error("generateThumbnails Failed to save tiled thumbnail image");
        return false;
    }
    spdlog::info("{}, success to generate tile thumbnail!", "generateThumbnails");
    return true;
}

// Works as a chain gated by `result`: each stage runs only while it is still Import_Success, so
// the first failure is the one reported. The list entry comes last, so the model does not name a
// picture whose files could not be put in place.
void CBackgroundImageProcess::importImage()
{
    CDeviceSimulatorHelper* h = hub();
    CBasicData* basic = h != nullptr ? h->getBasicData() : nullptr;
    if (m_og == nullptr || basic == nullptr) {
        return;
    }
    // Checked and taken in one step: imports run on a pool of threads, and two that both saw the
    // status clear would copy into one store at once.
    if (!h->testAndSetDeviceWorkStatus(DeviceWorkStatus_FileImportExport)) {
        spdlog::error("The device is undergoing import file operations");
        return;
    }
    const auto pushProgress = [this] {
        auto progress = std::make_shared<CUpload0078>("CUpload0078");
        progress->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({progress}, UploadMethod_Active);
    };
    // The old status is wiped and both stages are set to running at 0 before the first push, so
    // the host does not receive figures left by an earlier import.
    basic->resetImportExportStatus();
    basic->setImportExportFileType(kFileTypeBackground);
    basic->setCopyStatusAndProcess(kRunning, 0);
    basic->setImportStatusAndProcess(kRunning, 0);
    pushProgress();
    // Cleared before the progress thread exists, so it cannot start on flags that already read as
    // finished.
    m_copyFinished = false;
    m_processFinished = false;
    // An exception leaving a thread's function would end the whole program, hence the catch
    // inside. From here to the join no early return may be added, since destroying a thread that
    // is still joinable ends the program too; failures go through `result` instead.
    std::thread progress([this, basic] {
        try {
            setImportStatus(*basic, 15);
        } catch (const std::exception& e) {
            spdlog::error("background import progress: {}", e.what());
        }
    });

    COutputGroupBackgroundImage& model = *m_og->getImage();
    const std::string store = model.getStoreBkgImgDir(m_imageId);
    const std::string srcFolder = store + "/src";
    // drawingBytes builds the same "/src/srcImage" path to size an apply, so the two have to
    // change together.
    const std::string target = srcFolder + "/srcImage";
    const std::string thumbnails = store + "/thumnail";
    const std::string publicFolder = model.getPublicThumbnailDir() + "/" + std::to_string(m_imageId);
    bool thumbnailsMade = false;
    bool publicMade = false;
    // Emptied first so that no source file of an earlier picture with this id is left behind.
    CFileHandler::RemoveFolder(srcFolder);
    CFileHandler::CreatedFolder(srcFolder);

    uint8_t result = Import_Success;
    const int64_t size = CFileHandler::GetFileSize(m_sourcePath);
    // Exactly 104857600 bytes passes; one byte more ends in Import_TooLarge before anything is
    // copied.
    if (size > kMaxImportBytes) {
        spdlog::error("read import file EFuntionStatus_FileOverLong!, path:{}", m_sourcePath);
        result = Import_TooLarge;
    } else if (!CFileHandler::FileExist(m_sourcePath)) {
        spdlog::error("read import file non-existent!, path:{}", m_sourcePath);
        result = Import_Missing;
    } else if (!CFileHandler::CopyFile(m_sourcePath, target)) {
        spdlog::error("copy src image:{} to target image:{}", m_sourcePath, target);
        result = Import_CopyFailed;
    }
    if (result == Import_Success) {
        CFileHandler::SyncFile(target);
        spdlog::info("copy_file sucess!");
        m_copyFinished = true;
        basic->setCopyStatusAndProcess(0, kDone);
        // Decoded as small as it decodes, one row at a time: whether it can be decoded within the
        // bound of one picture, to its last row; the thumbnails decode it no larger than they show it.
        if (!CCompressedImageRows::decodes(target)) {
            spdlog::error("read picture failed!");
            result = Import_Unreadable;
        }
    }
    if (result == Import_Success) {
        const SOGCanvas canvas = m_og->getLayer()->getCanvas();
        // Thumbnail names are generated afresh on each run, so old files would not be overwritten
        // and the folder is cleared instead.
        CFileHandler::RemoveFolder(thumbnails);
        CFileHandler::CreatedFolder(thumbnails);
        // Set before the drawing starts, so thumbnails from a run that fails halfway are removed
        // too.
        thumbnailsMade = true;
        const double started = processorMs();
        // Draws from the source path again, not from the stored copy, so the source file has to
        // stay in place until this returns.
        if (!generateThumbnails(m_sourcePath, static_cast<uint16_t>(canvas.size.width),
                                static_cast<uint16_t>(canvas.size.height), thumbnails)) {
            spdlog::error("generate thumbnails failed, remove temporary files!");
            result = Import_Missing;
        } else {
            spdlog::info("tarvik  generateThumbnails time {} ms", processorMs() - started);
        }
    }
    if (result == Import_Success) {
        CFileHandler::RemoveFolder(publicFolder);
        // Set before the copy, so a public folder that was only partly filled is removed on
        // failure.
        publicMade = true;
        if (!CFileHandler::CopyFolder(thumbnails, publicFolder)) {
            spdlog::error("copy thumbnails failed, remove temporary files, from{}, to:{}", thumbnails, publicFolder);
            result = Import_Missing;
        } else {
            // Follows the copy so that the new files are in place when the permissions are
            // changed.
            CFileHandler::ChmodAnyoneRX(CConfigure().getThumbnailPath());
            tagSOGImageInfo image;
            image.id = m_imageId;
            image.mode = m_imageMode;
            image.name = m_imageName;
            // The digest is taken from the stored copy rather than from the source file.
            image.md5 = CMD5::CalculateFileMd5(target, kMd5Chunk);
            model.addNewBackGroundImage(image);
        }
    }

    // A failed copy gets here with m_copyFinished still false, so both flags are set for every
    // outcome before the join waits on the progress thread.
    m_copyFinished = true;
    m_processFinished = true;
    progress.join();
    // Written only after the join, so the progress thread cannot overwrite the result. The last
    // push follows and carries the final state.
    basic->setImportStatusAndProcess(result, kDone);
    h->setDeviceWorkStatus(DeviceWorkStatus_FileImportExport, 0);
    pushProgress();

    // The import reservation is still held here, so no import that reserves first can be filling
    // these folders while they are removed.
    if (result != Import_Success) {
        CFileHandler::RemoveFolder(srcFolder);
        if (thumbnailsMade) {
            CFileHandler::RemoveFolder(thumbnails);
        }
        if (publicMade) {
            CFileHandler::RemoveFolder(publicFolder);
        }
        return;
    }
    // Success only: the counter and both picture answers, each answer carrying the new id, leave
    // in a single push.
    auto counter = std::make_shared<CUpload0033>("CUpload0033");
    counter->setCmdIDAndInterface(m_cmdId, m_interface);
    counter->setParamID(EBackgroundImage, m_og->getOutputGroupIdx());
    auto older = std::make_shared<Obsolete::CUpload003c>("CUpload003c");
    older->setCmdIDAndInterface(m_cmdId, m_interface);
    older->setBkgParamIds(m_og, {m_imageId});
    auto newer = std::make_shared<CUpload06b9>("CUpload06b9");
    newer->setCmdIDAndInterface(m_cmdId, m_interface);
    newer->setBkgParamIds(m_og, {m_imageId});
    IDataToHost::pushSharedPtrToHost({counter, older, newer}, UploadMethod_Active);
    save();
}

// Body of the apply's progress thread. The figure is driven by time, not measured: it rises once a
// second until m_sent is seen. As the flag is read only after each sleep, the join in applyImage
// can wait up to about a second.
void CBackgroundImageProcess::uploadApplyImageProcessInfo(CBasicData* basic)
{
    const auto record = [this, basic](const std::shared_ptr<COutputGroup>& screen, uint16_t state, uint16_t progress) {
        const uint8_t id = screen->getImage()->getCurrentImageId();
        basic->setImageStatusInfo(screen->getOutputGroupIdx(), {state, progress, id});
        activeProgressInfo(DeviceWorkStatus_BackgroundApply, screen->getOutputGroupIdx());
    };
    if (m_og != nullptr) {
        record(m_og, kRunning, 0);
        uint16_t progress = 0;
        while (true) {
            record(m_og, kRunning, progress);
            sleepFor(std::chrono::seconds(1));
            if (m_sent) {
                break;
            }
            // Adds 50 a second and so reaches 9900 after 198 seconds, then holds there.
            progress = static_cast<uint16_t>(std::min<unsigned>(progress + 50U, kProgressCeiling));
        }
        return;
    }
    uint16_t progress = 0;
    while (true) {
        for (const auto& screen : m_screens) {
            if (screen != nullptr) {
                record(screen, kRunning, progress);
            }
        }
        sleepFor(std::chrono::seconds(1));
        if (m_sent) {
            break;
        }
        // Several screens share one figure that rises by 100 a second, so the ceiling is reached
        // after 99 seconds.
        progress = static_cast<uint16_t>(std::min<unsigned>(progress + 100U, kProgressCeiling));
    }
}

void CBackgroundImageProcess::applyImage()
{
    CDeviceSimulatorHelper* h = hub();
    CBasicData* basic = h != nullptr ? h->getBasicData() : nullptr;
    if (basic == nullptr) {
        return;
    }
    bool starting = false;
    if (m_og != nullptr) {
        spdlog::info("CBackgroundImageProcess::applyImage m_og");
        // Remembered in a local, so the closing boot step is reported exactly when the running
        // step applied, even if the device leaves its starting state during the send.
        starting = h->getDevicesWorkStatus(DeviceWorkStatus_Starting);
        if (starting && h->getDeviceBootManger() != nullptr) {
            h->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_Background, ReturnStatus_Running);
        }
    } else {
        if (m_screens.empty()) {
            return;
        }
        spdlog::info("CBackgroundImageProcess::applyImage");
    }
    m_sent = false;
    // Started before the wait for the work status, so the host sees the apply as running while it
    // is still queued behind another: after ten seconds of waiting the figure for one screen is
    // already 500.
    std::thread progress([this, basic] {
        try {
            uploadApplyImageProcessInfo(basic);
        } catch (const std::exception& e) {
            spdlog::error("background apply progress: {}", e.what());
        }
    });
    // One apply sends at a time: the status is claimed in one step, so two applies that wait for
    // the same end never both go.
    while (!h->testAndSetDeviceWorkStatus(DeviceWorkStatus_BackgroundApply)) {
        spdlog::warn("The device is undergoing send image to fpga, Waiting for the End!");
        // Checked again every half second with no upper limit; the progress thread keeps reporting
        // meanwhile.
        sleepFor(std::chrono::milliseconds(500));
    }
    const std::vector<std::shared_ptr<COutputGroup>> screens =
        m_og != nullptr ? std::vector<std::shared_ptr<COutputGroup>>{m_og} : m_screens;
    const uint16_t result = CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(screens);
    // The flag and the join come before the final status, otherwise a late progress record could
    // put the state back to running.
    m_sent = true;
    progress.join();
    // A picture that could not be read, or frames that had not left when the wait ran out, end
    // the progress with that failure instead of a success.
    for (const auto& screen : screens) {
        if (screen != nullptr) {
            basic->setImageStatusInfo(screen->getOutputGroupIdx(),
                                      {result, kDone, screen->getImage()->getCurrentImageId()});
            activeProgressInfo(DeviceWorkStatus_BackgroundApply, screen->getOutputGroupIdx());
        }
    }
    // Released only after each screen has its final status, so the next apply cannot have its
    // records overwritten by this one.
    h->setDeviceWorkStatus(DeviceWorkStatus_BackgroundApply, 0);
    if (starting && h->getDeviceBootManger() != nullptr) {
        h->getDeviceBootManger()->setDeviceStartupStepInfo(DeviceStartupStep_Background, ReturnStatus_Success);
    }
}

void CBackgroundImageProcess::deleteImage()
{
    if (m_og == nullptr) {
        spdlog::info("og is non-existent");
        return;
    }
    COutputGroupBackgroundImage& model = *m_og->getImage();
    CDeviceSimulatorHelper* h = hub();
    CArmToFpgaFrame* engine = h != nullptr ? h->getArmToFpgaFrame() : nullptr;
    // Without an engine nothing is sent, but the pictures are still removed from the model and the
    // disk.
    const auto send = [&](EFpgaParam kind) {
        std::set<EFpgaParam> kinds{kind};
        if (engine != nullptr) {
            engine->SetParamToFpga(kinds, std::vector<std::shared_ptr<COutputGroup>>{m_og}, false);
        }
    };
    if (m_imageId == kEveryImage) {
        // Hidden in the model first, since the send is given the screen itself; the list and the
        // files go only after that.
        model.closeImageShow();
        send(ogBackgroundImage);
        spdlog::info("tarvik CBackgroundImageProcess::deleteImage ");
        model.clearImages();
        CFileHandler::RemoveFolder(m_og->getSaveDir() + "/bkg");
    } else {
        // Only a picture on show needs a send. Its flag is set to 0 beforehand so that the screen
        // handed over no longer shows it.
        if (model.checkImageIsShowById(m_imageId)) {
            model.setBackgroundImageFlagById(m_imageId, 0);
            send(ogBackgroundImageData);
        }
        model.deleteImageById(m_imageId);
        // The folder is asked for by id after the list entry is gone, just as importImage asks for
        // it before the entry exists.
        CFileHandler::RemoveFolder(model.getStoreBkgImgDir(m_imageId));
    }
    save();
    pushChangeCounter();
}

// Rebuilds the card from the slot and the byte-sized type and sends directly, with no progress
// thread and without claiming the apply work status.
void CBackgroundImageProcess::applyImageToSubBoard()
{
    CA2FBackgroundImgFrame::sendBackGroundImageParamAndData(
        std::list<SBoard>{SBoard{m_cardSlot, static_cast<ESubBoardID>(m_cardType)}});
}
