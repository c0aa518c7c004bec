#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/og/osd/COsdEvent.h"
#include "module/progress/CProcessBase.h"
#include "runtime/thread/CSleepSeam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBasicData;
class COutputGroup;
class CShownPicture;
struct tagSOGOsdPicInfo;

// What changed before a picture display is brought up to date.
struct SOsdPicRefreshCtrl {
    uint8_t displaySizeChanged = 0;
    uint8_t tailorSizeChanged = 0;

    // As one 16-bit number: the display flag in the low byte, the crop flag in the high one.
    static SOsdPicRefreshCtrl fromValue(uint16_t value)
    {
        return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    }
};

// One long operation on the picture displays of one screen, on a pool thread: import a picture from
// the web application's upload folder, bring the cards up to date after a change, switch a display
// on or off, delete one or all, send the enabled one again at power-on.
//
// Busy marks: the creator of a non-power-on operation takes the screen's mark
// (COutputGroupOsd::addOsdProcessorStatus) before it queues the operation, so that a second command
// is refused at once; the operation frees it when it ends. An import also claims the device-wide
// import flag at command time (claimImport) and the operation releases it. An update or a switch
// on or off holds the load claim of its own screen while it refreshes and sends; work on other
// screens never stops it.
class COsdImageEvent : public CProcessBase {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using OsdItems = std::set<std::pair<SOsdId, uint8_t>>;
    using Sleep = CSleepSeam::Sleep;
    using WaitFrameSent = std::function<void(uint64_t frameKey, int stepMs, int maxChecks)>;

    static constexpr int kWaitStepMs = 500;
    static constexpr int kWaitMaxChecks = 400;
    // The wait for each piece of image packets but the last: checked more often, so that a picture
    // in many pieces is not slowed by the half-second steps; the same 200 s bound.
    static constexpr int kPieceWaitStepMs = 50;
    static constexpr int kPieceWaitMaxChecks = 4000;
    static constexpr int64_t kMaxImportFileSize = 20971520;
    static constexpr uint16_t kImportRounds = 15;
    static constexpr uint8_t kStatusCopyFailed = 13;
    static constexpr uint8_t kStatusFileMissing = 52;
    static constexpr uint8_t kStatusFileOverLong = 53;
    // Import status when the copy and decoding worked but the thumbnails could not be made: the
    // general failure (258), of which the one-byte status field carries the low byte.
    static constexpr uint8_t kStatusRefreshFailed = 258 & 0xFF;

    COsdImageEvent(std::string picDir, std::string picName, EOsdOp op, SOsdPicRefreshCtrl refresh,
                   SScreenGroupId screen, SOsdId osd, const OsdItems& items, uint16_t cmdId, const tagSInterface& from,
                   CEventCreator* creator);

    bool setRefreshParamOnly(int value);
    int getRefreshParamOnly() const { return m_refreshParamOnly; }
    // Items the delete-all works on, with whether each was switched on (those present when the
    // clear was asked for); without it the operation takes the list as it finds it.
    void setDeleteAllItems(std::vector<std::pair<SOsdId, bool>> items);
    // The creator took the screen's busy mark for this operation, which frees it when it ends.
    void setHoldsBusyMark(bool held) { m_holdsMark = held; }
    bool holdsBusyMark() const { return m_holdsMark; }
    // Takes over the busy mark of a waiting operation of the same item that this one replaces.
    void adoptReplaced(const COsdImageEvent& older) { m_holdsMark = m_holdsMark || older.m_holdsMark; }
    // The creator claimed the device-wide import flag for this import (claimImport).
    void setImportClaimed(bool claimed) { m_importClaimed = claimed; }

    void updateProcessInfo() override;

    // What the operation's drawing holds at most while it runs (see CDrawingBudget): the decoder's
    // own buffers for the picture, the rows one card's reader keeps (a decoded row, a shown row and
    // the row and column maps) and the packets of two pieces; 0 for work that draws nothing (a
    // move, a delete). Power-on counts as the enabled display it sends.
    std::size_t drawingBytes() const;

    bool importOsdPic(SScreenGroupId screen, SOsdId osd);
    bool loadOsdPic(SScreenGroupId screen, SOsdId osd);
    bool enableOsdPic(SScreenGroupId screen, SOsdId osd);
    bool deleteOsdPic(SScreenGroupId screen, SOsdId osd);
    bool deleteAllOsdPic(SScreenGroupId screen);
    bool deviceStart();
    void preProcess();
    void afterProcess();
    bool RefreshOsdPic(SScreenGroupId screen, SOsdId osd);
    // Draws the item as `info` (read once by the operation) describes it and sends it.
    void drawAndSendToFpga(SScreenGroupId screen, SOsdId osd, const tagSOGOsdPicInfo& info);
    // Sends the batch of `framing` piece by piece: the batch start and the parameters with the first
    // piece of image packets, each further piece alone, then the parameters and the batch end;
    // each piece is waited for on the LAN output before the next is built.
    void send(SScreenGroupId screen, SOsdId osd, int withImage);
    // The whole batch in one list, in the order send puts it on the wire.
    FrameList framing(SScreenGroupId screen, SOsdId osd, int withImage);
    void uploadApplyImageProcessInfo(CBasicData* basic);

    // Saves at `thumbPath` the thumbnail of the picture at `srcPath`: of the whole of it, or of its
    // part (x, y, width, height) cut at its right and bottom edges. The picture is decoded no
    // larger than the thumbnail needs.
    static bool drawThumbnailPic(const std::string& srcPath, const std::string& thumbPath);
    static bool drawThumbnailPic(const std::string& srcPath, const std::string& thumbPath, unsigned x, unsigned y,
                                 unsigned width, unsigned height);
    // Decodes the opened picture for the thumbnail of its part (x, y, width, height).
    static bool showThumbnail(CShownPicture& picture, unsigned x, unsigned y, unsigned width, unsigned height);
    // The size a thumbnail of a width x height picture gets.
    static std::pair<unsigned, unsigned> thumbnailSize(unsigned width, unsigned height);

    static std::string getOsdPicThumbnailToWebRootDirPath();
    static std::string getOsdPicThumbnailToWebDirPath(SScreenGroupId screen, SOsdId osd);
    static std::string getOsdPicThumbnailToWebDirPathJointFileName(SScreenGroupId screen, SOsdId osd,
                                                                   const std::string& name);
    static std::string getOsdSrcPicThumbnailFileToWebName();
    static std::string getOsdTailorPicThumbnailFileToWebName();
    static std::string getThumbnailUniCode();

    // The device-wide import flag (work status 17), taken once at command time: false when an
    // import runs already.
    static bool claimImport();
    static void releaseImport();

    // Put in place of the one-second sleep of the apply progress and of the wait on the FPGA LAN
    // output (empty functions restore them).
    static void setSleepForTesting(Sleep sleep);
    static void setWaitFrameSentForTesting(WaitFrameSent wait);

    EOsdOp getOsdOp() const { return m_osdOp; }
    SOsdPicRefreshCtrl getRefreshCtrl() const { return m_refreshCtrl; }
    SScreenGroupId getGroupIdx() const { return m_groupIdx; }
    SOsdId getOsdId() const { return m_osdId; }

private:
    // Takes the frames built so far (and empties the list); `last` for the final part.
    using PieceOut = std::function<void(FrameList& part, bool last)>;
    // The batch of `framing` in wire order, handed to `out` after each piece of image packets and
    // once at the end.
    void batch(SScreenGroupId screen, SOsdId osd, int withImage, const PieceOut& out);
    std::shared_ptr<COutputGroup> screenOf(SScreenGroupId screen) const;
    void pushLists(SScreenGroupId screen, SOsdId osd);
    // Switches the layer off first when the item was on, then removes its folders and its entry.
    void removeOne(const std::shared_ptr<COutputGroup>& group, SScreenGroupId screen, SOsdId osd, bool enabled);

    std::string m_picName;
    std::string m_picDir;
    SScreenGroupId m_groupIdx;
    SOsdId m_osdId;
    EOsdOp m_osdOp;
    std::atomic<int> m_applyDone{0};
    int m_refreshParamOnly = 0;
    SOsdPicRefreshCtrl m_refreshCtrl;
    bool m_holdsMark = false;
    bool m_importClaimed = false;
    bool m_hasDeleteAllItems = false;
    std::vector<std::pair<SOsdId, bool>> m_deleteAllItems;
};
