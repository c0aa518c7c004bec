#pragma once

#include "module/subBoard/IO/CIOBoardSimluator.h"

#include <mutex>
#include <string>
#include <vector>

class CAudioPortSimulator;

// The audio card (board type 0xD0): four audio inputs and four audio outputs, learnt from the
// card's board-information record, with their settings in the file
// audioBoard/s<slot>b208audioBoard.json.
class CAudioBoardSimulator : public CIOBoardSimluator {
public:
    static constexpr uint32_t kMaxPorts = 8;
    static constexpr uint8_t kInputPorts = 4;

    CAudioBoardSimulator(uint16_t slot, ESubBoardID boardType, EBoardSET boardSet, uint8_t valid,
                         CDeviceSimulator* device);
    ~CAudioBoardSimulator() override;

    std::string name() override { return "AUDIO_BOARD_SIMULATOR"; }
    EBoardSET GetBoardSet() override { return BoardSet_Audio; }
    // Every interface back to its defaults.
    void init() override;
    bool paramToJson(nlohmann::json& json) override;
    // False without the header keys; another card's file, or one without "audioInfo", is ignored.
    bool loadParamFromJson(const nlohmann::json& json) override;
    bool loadParam() override;
    std::string saveParam() override;
    void updateSavePath() override;
    // Error 1 outside the product's input-card slots; whether the error codes changed.
    bool checkSlot() override;
    // Creates the eight interfaces on the first chip-0 record (flag 2) and takes their sample
    // rates and levels. Interfaces created after the card started get the settings its file held
    // at the start (see CIOBoardSimluator).
    std::set<ESubBoardChangeFlag> updateVideoInfo(const F2A::tagSBoardInfo& record) override;
    // The interfaces keep the indexes they were created with.
    bool updateAllPortIdx() override { return true; }

    // The card's position among the input-card slots; 0 without a back board.
    int32_t getBoardSetIdx() const;
    // Port types 0x50 to 0x52 only; null (logged) for any other.
    CAudioPortSimulator* CreateAudioPortSimulator(EVideoPortType type, SAllChipIdx chip, SFpgaChipPort portOnChip);

protected:
    // The file's "audioInfo" entries, one per interface, named by "audioIdx" and "audioType".
    SStoredPortList storedPortList() const override;
    void applyStoredPorts(const nlohmann::json& entries, const std::vector<CAbstractPortSimulator*>& ports) override;

private:
    std::mutex m_paramFileMutex;
};
