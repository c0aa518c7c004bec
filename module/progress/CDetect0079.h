#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <string>

// Answer 0x0079, the progress of a file export: the kind and its copy status and progress.
class CDetect0079 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0079;
    static constexpr uint32_t kLength = 25;

    explicit CDetect0079(std::string className = "CDetect0079");
    uint32_t doDetect() override;

protected:
    virtual tagSImportExportStatus currentStatus() const;
};

// Push twin of 0x0079, reporting the record as it stood when the push was made.
class CUpload0079 : public CDetect0079 {
public:
    explicit CUpload0079(std::string className = "CUpload0079");

    const tagSImportExportStatus& getStatus() const { return m_status; }

protected:
    tagSImportExportStatus currentStatus() const override { return m_status; }

private:
    tagSImportExportStatus m_status;
};
