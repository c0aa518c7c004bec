#pragma once

#include "module/subBoard/IO/input/videoSource/SVideoSourceTypes.h"

#include <cstdint>
#include <mutex>
#include <string>

class CVideoSource;

// The station-logo settings of one source: the text logo and the picture logo
// (at most one of them shown), the status of the logo work for the source, and
// the two folders that hold the source's logo files.
//
// Font and file names pick files to read: each must be one path component. A
// thumbnail path is handed out only while it lies, canonically, inside the
// source's station folder (the device path) or the source's web station folder
// (the web path); otherwise it is logged and handed out empty.
class CVideoSourceStation {
public:
    static constexpr uint16_t kMaxTextDisplay = 512;
    static constexpr uint16_t kMaxCharacterSpacing = 200;
    static constexpr uint16_t kMaxDirectFontSize = 1000;

    // `source` (not owned) names the port and card the folders belong to; may be null.
    explicit CVideoSourceStation(CVideoSource* source);
    CVideoSourceStation(const CVideoSourceStation&) = delete;
    CVideoSourceStation& operator=(const CVideoSourceStation&) = delete;

    // Back to the defaults.
    void Init();

    uint8_t GetStationLogoSwitch(EStationLogoType type) const;
    // Does not switch the other logo off. True when the switch changed.
    bool SetStationLogoSwitch(EStationLogoType type, uint8_t on);
    bool SetStationLogoPos(EStationLogoType type, const COMMON::tagSStationLogoDisplayPos& pos);
    // The text logo is at most 512 x 512. True when the stored size changed.
    bool SetStationLogoSize(EStationLogoType type, const COMMON::tagSStationLogoDisplaySize& size);
    COMMON::tagSStationLogoScaleFactor GetStationLogoScaleFactor(EStationLogoType type) const;
    // Factors within 1e-5 of the stored ones are no change (false).
    bool SetStationLogoScaleFactor(EStationLogoType type, const COMMON::tagSStationLogoScaleFactor& factor);

    // Stores the whole text logo except its scale factors, within the limits; a shown text logo
    // switches the picture logo off. True.
    bool SetStationLogoInfo(const tagSStationLogoTextInfo& info);
    // The text logo; a shown text logo switches the picture logo off. True when the logo can be
    // drawn: a display size within 1 to 512 and text parameters that are not all empty.
    bool GetStationLogoInfo(tagSStationLogoTextInfo& info);
    // Stores the picture logo except its scale factors; a shown picture logo switches the text
    // logo off. True.
    bool SetStationLogoInfo(const tagSStationLogoPicInfo& info);
    // The picture logo; a shown picture logo switches the text logo off. True when it can be
    // sent: a display size within 1 to 512 and both thumbnail paths known.
    bool GetStationLogoInfo(tagSStationLogoPicInfo& info);
    // Stores the text parameters as given; false when they equal the stored ones.
    bool SetStationLogoTextParam(const tagSStationLogoTextParam& param);
    bool SetStationLogoPicOpacity(uint8_t opacity);
    bool SetStationLogoStatus(EStationLogoStatus status);
    // Marks the source running in one step with the test: false, nothing changed, while it runs
    // already. A command takes the mark before it queues its operation, so that a second command
    // is refused even before the first operation has started.
    bool TryStartStationLogoWork();
    // The text logo's thumbnail files alone: storing the whole setting again would apply the
    // font-size rule a second time.
    void SetStationLogoTextThumbnail(const std::string& pathRk, const std::string& pathToWeb);
    EStationLogoStatus GetStationLogoStatus() const;
    // The source's last preview picture becomes `path`; returns the one it replaces (empty when
    // there was none), which the caller removes: only the last preview of a source is kept.
    std::string ReplaceStationLogoPreview(const std::string& path);
    // 8 once a text logo was set, 0 after Init.
    uint8_t GetStationLogoBitWidthMark() const;

    std::string GetStationLogoThumbnailPath(EStationLogoType type) const;
    std::string GetStationLogoThumbnailPathToWeb(EStationLogoType type) const;
    // <card file>AllParam/station/videoIdx<port>/<type>; empty without a card.
    std::string getStationParamDir(EStationLogoType type) const;
    // <root>/data/local/masterControl/stationLogo/slot<slot>board<type>/station/videoIdx<port>/<type>;
    // empty without a card.
    std::string getWebStationParamDir(EStationLogoType type) const;

    // Whether `name` is one path component (no separator, no NUL, not "." or ".."); an empty name
    // names no file and passes.
    static bool isOnePathComponent(const std::string& name);
    // Whether `path` lies inside `folder`, both taken canonically (".." and symbolic links
    // resolved), the folder itself excluded.
    static bool liesInside(const std::string& path, const std::string& folder);

private:
    // The folders of this source, shared by both logo types.
    std::string stationFolder() const;
    std::string webStationFolder() const;
    // `path` when it lies inside `folder`; empty (logged) otherwise.
    static std::string handedOut(const std::string& path, const std::string& folder, const char* what);
    // The device and web thumbnail paths of a copy, made safe.
    void sanitize(std::string& rk, std::string& web) const;

    CVideoSource* const m_source;
    mutable std::mutex m_mutex;
    tagSStationLogoTextInfo m_text;
    tagSStationLogoPicInfo m_pic;
    EStationLogoStatus m_status = StationLogoStatus_Idle;
    std::string m_preview;
};
