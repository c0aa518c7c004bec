#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/types/SIdentifierTypes.h"

#include <optional>
#include <string>
#include <vector>

// Answer 0x008a, the progress of device work statuses: a 32-byte head and one 20-byte entry per
// work status asked for, with the status and progress of the work-status table and, for the
// statuses that have them, the details (screen and OSD, background image, signal source, station
// logo).
class CDetect008a : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x008A;
    static constexpr uint32_t kHeadLength = 32;
    static constexpr uint32_t kEntryLength = 20;
    static constexpr std::size_t kMaxQueriedScreens = 93;

    explicit CDetect008a(std::string className = "CDetect008a");
    uint32_t doDetect() override;

    // The screen ids the answer covers: those of the query that name a screen.
    virtual std::vector<SScreenGroupId> getOutputGroups();
    // The work statuses the answer covers: those of the query, no more than it carries.
    virtual std::vector<EDeviceWorkStatus> getDeviceOtherStatusInfos();

protected:
    // The records the entries report: the basic data's, as they stand now.
    virtual std::optional<tagSDeviceWorkProcessInfo> workStatusInfo(EDeviceWorkStatus status);
    virtual std::optional<tagSOsdProcessInfo> osdInfo(SScreenGroupId screen);
    virtual std::optional<tagSImageProcessInfo> imageInfo(SScreenGroupId screen);
};

// Push twin of 0x008a: one work status of one screen, with the records as they stood when the
// push was made (the operation stores a value, pushes it and goes on to the next).
class CUpload008a : public CDetect008a {
public:
    explicit CUpload008a(std::string className = "CUpload008a");

    void setUploadParam(EDeviceWorkStatus status);
    void setUploadParam(SScreenGroupId screen, EDeviceWorkStatus status);

    std::vector<SScreenGroupId> getOutputGroups() override { return {m_screen}; }
    std::vector<EDeviceWorkStatus> getDeviceOtherStatusInfos() override { return {m_status}; }

    EDeviceWorkStatus getStatus() const { return m_status; }
    SScreenGroupId getScreen() const { return m_screen; }
    // The table entry of the status as it stood at setUploadParam (zero when it had none).
    tagSDeviceWorkProcessInfo getProcessInfo() const { return m_info.value_or(tagSDeviceWorkProcessInfo{}); }

protected:
    std::optional<tagSDeviceWorkProcessInfo> workStatusInfo(EDeviceWorkStatus status) override;
    std::optional<tagSOsdProcessInfo> osdInfo(SScreenGroupId screen) override;
    std::optional<tagSImageProcessInfo> imageInfo(SScreenGroupId screen) override;

private:
    EDeviceWorkStatus m_status = DeviceWorkStatus_OsdEvent;
    SScreenGroupId m_screen;
    std::optional<tagSDeviceWorkProcessInfo> m_info;
    std::optional<tagSOsdProcessInfo> m_osd;
    std::optional<tagSImageProcessInfo> m_image;
};
