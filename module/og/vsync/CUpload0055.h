#pragma once

#include "module/base/detectAnswer/IDataToHost.h"
#include "runtime/types/SIdentifierTypes.h"

#include <string>
#include <vector>

// Push of answer 0x0055 (vsync information of screens), limited to the screens given to
// setOutputGroups.
//
// STAND-IN until the screens' vsync answer lands: the answer's bytes belong to the screen output
// mapping, so the push carries the answer id and the chosen screens but no data. Replaced in
// place by the class of this name (whose screen list comes from its screen-push mix-in).
class CUpload0055 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0055;

    explicit CUpload0055(std::string className);

    // The screens to report, by index.
    void setOutputGroups(const std::vector<SScreenGroupId>& screens);
    std::vector<SScreenGroupId> getOutputGroups() const;

private:
    std::vector<SScreenGroupId> m_outputGroups;
};
