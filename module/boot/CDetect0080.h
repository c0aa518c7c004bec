#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <string>

class CDeviceBootManger;

// Answer 0x0080, the start-up record: the current start-up step and its status, the overall
// start-up status and the progress shown to the hosts.
class CDetect0080 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0080;
    static constexpr uint32_t kLength = 20;

    explicit CDetect0080(std::string className = "CDetect0080");
    uint32_t doDetect() override;

protected:
    struct SRecord {
        uint8_t step = 0;
        uint16_t stepStatus = 0;
        uint16_t startupStatus = 0;
        uint16_t progress = 0;
    };
    // The record the answer reports: the device's start-up holder, as it stands now.
    virtual SRecord currentRecord() const;
    static SRecord recordOf(CDeviceBootManger* holder);
};

// Push twin of 0x0080, made by the start-up holder for each push: it reports the holder's record
// as it stood when the push was made. Without a holder, the device's.
class CUpload0080 : public CDetect0080 {
public:
    explicit CUpload0080(std::string className = "CUpload0080", CDeviceBootManger* holder = nullptr);

    uint8_t getStep() const { return m_record.step; }
    uint16_t getStepStatus() const { return m_record.stepStatus; }
    uint16_t getStartupStatus() const { return m_record.startupStatus; }
    uint16_t getProgress() const { return m_record.progress; }

protected:
    SRecord currentRecord() const override { return m_record; }

private:
    SRecord m_record;
};
