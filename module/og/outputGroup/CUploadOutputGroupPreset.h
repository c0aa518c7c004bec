#pragma once

#include "core/interface/IDataToHost.h"

#include <memory>
#include <string>
#include <vector>

class COutputGroup;

// The preset part of the composite screen push: per screen its valid presets, then for each of
// them its name and load parameters (both forms) and its content.
class CUploadOutputGroupPreset : public IDataToHost {
public:
    explicit CUploadOutputGroupPreset(std::string className = "CUploadOutputGroupPreset");
    ~CUploadOutputGroupPreset() override;

    // The packets of every screen in order; the flag is not used (each answer is filled as not the
    // last, so an empty one adds no packet).
    FrameList fillFrame(bool last) override;

    // The screens to report, in order; set by the creator. Null entries are skipped.
    std::vector<std::shared_ptr<COutputGroup>> m_outputGroups;

private:
    // Owned; also the members of the sub-push list, so that the stamps reach them.
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};
