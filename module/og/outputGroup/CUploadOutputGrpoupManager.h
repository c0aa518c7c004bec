#pragma once

// STAND-IN until the composite screen push lands: it holds the push twins of the screen answers
// that exist so far and fills them screen by screen in the composite's order; the answers still
// to come (colour, output-port areas, presets, pictures, network-port groups and the others) are
// left out. The composite screen push replaces this class in place and keeps its name.

#include "module/base/detectAnswer/IDataToHost.h"

#include <memory>
#include <string>
#include <vector>

class COutputGroup;
class CUpload0033;
class CUpload004a;

// Everything about the screens of its list, in one push.
class CUploadOutputGrpoupManager : public IDataToHost {
public:
    explicit CUploadOutputGrpoupManager(std::string className = "CUploadOutputGrpoupManager");
    ~CUploadOutputGrpoupManager() override;

    // The list of live screens once, then each screen's answers; the flag is not used.
    FrameList fillFrame(bool last) override;

    // The screens to report, in order; set by the creator. Null entries are skipped.
    std::vector<std::shared_ptr<COutputGroup>> m_outputGroups;

private:
    // Owned; also the members of the sub-push list, so that the stamps reach them.
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
    CUpload004a* m_screenList = nullptr;
    CUpload0033* m_paramIds = nullptr;
    // The per-screen answers in fill order; the id lists come between them (see fillFrame).
    std::vector<IDataToHost*> m_beforeIds;
    std::vector<IDataToHost*> m_afterLayerIds;
};
