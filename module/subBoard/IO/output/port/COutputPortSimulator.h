#pragma once

#include "module/base/types/SDRect.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"
#include "runtime/types/SIdentifierTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <utility>

class CAudioSource;
class COutputGroup;

// A rectangle of a screen's canvas as a port outputs it.
using SOutputPortArea = SDRect<int, int, unsigned int, unsigned int>;

// One physical output of an output card: a net port, a fibre port or a video output. It keeps the
// screen it serves (and served last), the part of that screen it outputs, its brightness, its
// disable flag, its device-wide number and, on cards with audio outputs, its audio settings. A port
// writes no file of its own: its card saves it inside the card's file.
class COutputPortSimulator : public CAbstractPortSimulator {
public:
    // Port types of the net-port and fibre cards.
    static constexpr EVideoPortType kFiberPortType = 129;
    static constexpr EVideoPortType kNetPortType = 130;
    static constexpr uint16_t kFullBright = 10000;

    COutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                         CSubBoardSimulator* card);
    // A port numbered as it is made, for cards that know a port's numbers when they create it.
    COutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard, CSubBoardSimulator* card = nullptr);
    // The same for a net port.
    COutputPortSimulator(SAllChipIdx chipIdx, SFpgaChipPort chipPort, SGlobalPort globalPort,
                         uint8_t portIdxToBoard = 0);
    ~COutputPortSimulator() override;

    std::string name() override { return "OUTPUT_PORT_SIMULATOR"; }
    void parse(const std::shared_ptr<SFrameWrapper>& /*frame*/) override {}
    virtual void createFromJson(const nlohmann::json& /*json*/) {}
    using CAbstractPortSimulator::paramToJson;
    // The audio keys, on a card with audio outputs only; whether the card has them.
    bool paramToJson(nlohmann::json& json) override;
    // The audio settings from the card's array of port objects; false for a card without audio
    // outputs or a value that is not an array.
    bool loadParamFromJson(const nlohmann::json& json) override;
    std::string saveParam() override { return {}; }
    bool loadParamFromFile(const std::string& /*path*/) override { return false; }
    // Back to a port that serves no screen, keeping its screen id (as the last one) and its number;
    // a fibre port keeps its area too.
    void init() override;
    virtual uint8_t GetPortSpeed() const { return 0; }
    virtual bool SetPortSpeed(uint8_t /*speed*/) { return false; }

    // ---- Screen membership.
    // True when the id changed; the port serves that screen from now on.
    bool setOutputGroupId(const SScreenGroupId& id);
    // Stores whether the port serves its screen; leaving it (false) keeps the id as the last one.
    // Leaving always reports a change, joining only when the flag changed.
    bool setOutputGroupInvilad(const bool& serves);
    // (screen id, 1 while the port serves it).
    std::pair<SScreenGroupId, uint8_t> getOutputGroupId() const;
    SScreenGroupId getLastOutputGroupId() const;
    // The screen the port serves, or null.
    std::shared_ptr<COutputGroup> getOutputGroup() const;
    // The screen the port served most recently, whether it still serves it or not; null when gone.
    std::shared_ptr<COutputGroup> getLastOutputGroup() const;
    CSubBoardSimulator* getParentBoard() const { return getBoard(); }

    // ---- Settings; each setter returns whether the value changed (no range checks).
    bool SetFobOrNobOutputPortArea(const SOutputPortArea& area);
    SOutputPortArea GetFobOrNobOutputPortArea() const;
    bool SetBright(uint16_t bright);
    uint16_t GetBright() const;
    bool SetDisable(uint8_t disable);
    uint8_t GetDisable() const;
    bool SetGlobalPortIdx(SGlobalPort index);
    SGlobalPort GetGlobalPortIdx() const;

    CAudioSource* getAudioSource() const { return m_audioSource.get(); }

protected:
    // Whether the owning card reports audio outputs.
    bool cardHasAudioOut() const;
    // The card's slot and board type, for the logs (0 without a card).
    uint16_t cardSlot() const;
    int cardType() const;

    mutable std::shared_mutex m_portLock;

private:
    SGlobalPort m_globalPort;
    SOutputPortArea m_area;
    uint16_t m_bright = kFullBright;
    uint8_t m_disable = 0;
    SScreenGroupId m_screenId{kNoScreen};
    uint8_t m_screenFlag = 0;
    SScreenGroupId m_lastScreenId{kNoScreen};
    std::unique_ptr<CAudioSource> m_audioSource;

    static constexpr uint8_t kNoScreen = 255;
};
