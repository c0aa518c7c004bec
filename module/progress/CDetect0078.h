#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <string>

// Answer 0x0078, the progress of a file import: kind, copy status and progress, import status and
// progress, and for OSD pictures the screen and OSD id, for station logos the logo details.
class CDetect0078 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0078;
    static constexpr uint32_t kLength = 45;

    explicit CDetect0078(std::string className = "CDetect0078");
    // The device's import/export record as the basic data holds it now (0x0079 reads it too).
    static tagSImportExportStatus storedStatus();
    uint32_t doDetect() override;

protected:
    // The record the answer reports: the basic data's, as it stands now.
    virtual tagSImportExportStatus currentStatus() const;
};

// Push twin of 0x0078. It reports the record as it stood when the push was made: an operation
// stores and pushes once a second, and a push filled late must not show the next second's value
// twice and lose its own.
class CUpload0078 : public CDetect0078 {
public:
    explicit CUpload0078(std::string className = "CUpload0078");

    const tagSImportExportStatus& getStatus() const { return m_status; }

protected:
    tagSImportExportStatus currentStatus() const override { return m_status; }

private:
    tagSImportExportStatus m_status;
};
