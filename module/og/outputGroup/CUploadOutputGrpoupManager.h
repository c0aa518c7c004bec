#pragma once

#include "core/interface/IDataToHost.h"

#include <memory>
#include <string>
#include <vector>

class COutputGroup;

// Everything about the screens of its list in one push: the list of all screens once, then the
// answers of each screen in a fixed order, then the presets of all of them. It owns one push
// twin of each screen answer and the preset push, and finds them by class when it is filled.
class CUploadOutputGrpoupManager : public IDataToHost {
public:
    explicit CUploadOutputGrpoupManager(std::string className = "CUploadOutputGrpoupManager");
    ~CUploadOutputGrpoupManager() override;

    // The packets of all its answers in order; the flag is not used (each answer is filled as not
    // the last, so an empty one adds no packet).
    FrameList fillFrame(bool last) override;

    // The screens to report, in order; set by the creator. Null entries are skipped.
    std::vector<std::shared_ptr<COutputGroup>> m_outputGroups;

private:
    // Owned, in sub-push list order; also the members of the sub-push list, so that the stamps
    // reach them.
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};
