#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"
#include "module/htaFrame/IH2A004100Notify.h"
#include "runtime/thread/ObjectObserver.h"

#include <cstddef>
#include <string>

// Version notice of one chip (front panel, main board or the preview card's ARM). Boards that want
// every notice attach themselves to the one object of this class (getUniqueObject); the notice
// then goes to the board of its chip kind, and a changed version is pushed as 0x00F0.
class CHostToArmFrame004100 : public CHostToArmFrame00, public ObjectObserver<IH2A004100Notify> {
public:
    static constexpr std::size_t kPayloadLength = tagSSetFrontPanelVersionInfo::kSize;
    explicit CHostToArmFrame004100(std::string className);
    FrameList localProcess() override;
};

// Temperature of the preview card's ARM chip (chip kinds 5 and 8); nothing is pushed or saved.
class CHostToArmFrame004101 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 15;
    explicit CHostToArmFrame004101(std::string className);
    FrameList localProcess() override;
};
