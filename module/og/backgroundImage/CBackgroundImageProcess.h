#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "core/interface/SFrameWrapper.h"
#include "module/og/osd/CDrawingBudget.h"
#include "module/progress/CProcessBase.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class COutputGroup;
class CBasicData;

// What a background-image operation does.
enum EImageOperate : uint32_t {
    ImageOperate_Import = 0,
    ImageOperate_Apply = 1,
    ImageOperate_Delete = 2,
    ImageOperate_ApplyToBoards = 3,
};

// The long work on a screen's background pictures: importing a picture file (copy, decode, three
// thumbnails, digest, list entry), sending the current pictures of one or several screens to
// their output cards, deleting one or all pictures of a screen, and re-sending to one card that
// was plugged in. Run once, on a pool thread or on its creator's.
class CBackgroundImageProcess : public CProcessBase {
public:
    // Pictures above this size are refused (exactly 100 MiB is taken).
    static constexpr int64_t kMaxImportBytes = 104857600;
    static constexpr uint8_t kEveryImage = 255;
    static constexpr int kThumbnailWidth = 800;

    // Import: `imageId` must have been reserved with reserveImport.
    CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageMode, uint8_t imageId,
                            std::string imageName, std::string sourcePath, uint16_t cmdId, const tagSInterface& from,
                            CEventCreator* creator);
    // Apply to this screen.
    CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint16_t cmdId, const tagSInterface& from,
                            CEventCreator* creator);
    // Delete one picture, or every picture (kEveryImage).
    CBackgroundImageProcess(std::shared_ptr<COutputGroup> screen, uint8_t imageId, uint16_t cmdId,
                            const tagSInterface& from, CEventCreator* creator);
    // Delete, changed to apply by the creator: all these screens.
    explicit CBackgroundImageProcess(std::vector<std::shared_ptr<COutputGroup>> screens);
    // Apply to one card.
    explicit CBackgroundImageProcess(const SBoard& board);
    ~CBackgroundImageProcess() override;

    bool setOperate(const EImageOperate& operate);
    EImageOperate getOperate() const { return m_operate; }
    const std::shared_ptr<COutputGroup>& getOutputGroup() const { return m_og; }
    uint8_t getImageId() const { return m_imageId; }
    uint8_t getImageMode() const { return m_imageMode; }
    const std::string& getImageName() const { return m_imageName; }
    const std::string& getSourcePath() const { return m_sourcePath; }
    void updateProcessInfo() override;

    void importImage();
    void applyImage();
    void deleteImage();
    void applyImageToSubBoard();
    // Writes FUL…, PRO… and TIL… thumbnails of the canvas's aspect into `folder`.
    static bool generateThumbnails(const std::string& source, uint16_t canvasWidth, uint16_t canvasHeight,
                                   const std::string& folder);
    // Thumbnail height for an 800-pixel width at the canvas's aspect, truncated.
    static int thumbnailHeight(uint16_t canvasWidth, uint16_t canvasHeight);
    void uploadApplyImageProcessInfo(CBasicData* basic);

    // An import is queued or running from the moment a command reserves it until its process
    // ends: a second import command is refused at once instead of being handed the same id.
    static bool reserveImport();
    static void releaseImport();
    static bool importReserved();

    // What the process's drawing holds at most while it runs (see CDrawingBudget): the picture's
    // decoder buffers, what is kept of it for the largest canvas it is fitted to (3 bytes a canvas
    // pixel at most) or its thumbnails, and the packets of two pieces; 0 for a delete.
    std::size_t drawingBytes() const;

    // Runs the process on the worker pool (what the commands do) once its drawing fits the
    // device's drawing budget, waiting on no thread until then; false when it could not be queued.
    static bool start(const std::shared_ptr<CBackgroundImageProcess>& process);
    // The place of an apply to the screen in the drawing line, taken before a command changes the
    // model; empty when the line is full (see CDrawingBudget::reserve).
    static CDrawingBudget::CPlace reserveApply(SScreenGroupId screen);
    // Runs the process in its place: it replaces an apply of the same screen that still waits.
    // False only when no thread takes it.
    static bool start(CDrawingBudget::CPlace& place, const std::shared_ptr<CBackgroundImageProcess>& process);
    using Runner = std::function<void(const std::shared_ptr<CBackgroundImageProcess>&)>;
    // Put in place of the worker pool (an empty function restores it).
    static void setRunnerForTesting(Runner runner);
    using Sleep = CSleepSeam::Sleep;
    // Put in place of the sleeps of the apply progress and of the wait for a running apply.
    static void setSleepForTesting(Sleep sleep);

private:
    // Queues the screen's picture object for saving.
    void save() const;
    void pushChangeCounter() const;

    std::shared_ptr<COutputGroup> m_og;
    std::vector<std::shared_ptr<COutputGroup>> m_screens;
    std::string m_imageName;
    std::string m_sourcePath;
    uint8_t m_imageMode = 0;
    uint8_t m_imageId = 0;
    EImageOperate m_operate = ImageOperate_Import;
    std::atomic<bool> m_sent{false};
    uint16_t m_cardSlot = 0;
    uint8_t m_cardType = 0;
    bool m_holdsImportReservation = false;
    // Started through the drawing budget, which holds its bytes while it runs.
    bool m_inBudget = false;
};
