#pragma once

#include "module/deviceMonitor/monitoring/DataFilterBase.h"

// Watches one number (chip temperature, CPU or memory usage).
class DataFilterCommon : public DataFilterBase {
public:
    using DataFilterBase::DataFilterBase;

    void transferData(const std::string& text) override;
};
