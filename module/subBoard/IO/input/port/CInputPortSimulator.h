#pragma once

#include "module/base/types/tagSBoardPort.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/port/CAbstractPortSimulator.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CAudioSource;
class CVideoPortSelect;
class CVideoSource;

// One input port of an input card. It owns the port's video source, audio
// source and connector selection, and writes and reads their settings as one
// object of its card's parameter file.
class CInputPortSimulator : public CAbstractPortSimulator {
public:
    CInputPortSimulator(EVideoPortType type, SAllChipIdx chipIdx, SFpgaChipPort chipPort, CSubBoardSimulator* board);
    ~CInputPortSimulator() override;

    std::string name() override { return "CInputPortSimulator"; }
    using CAbstractPortSimulator::paramToJson;
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // The source and the connector selection back to their defaults; the card calls it when it
    // creates the port and when it is set up again.
    void init() override;

    CVideoSource* getVideoSource() const { return m_videoSource.get(); }
    CAudioSource* getAudioSource() const { return m_audioSource.get(); }
    CVideoPortSelect* getVideoSelectActive() const { return m_videoSelect.get(); }
    // The card that owns the port, or null when it has none or it is not an input card.
    CInputBoardSimulator* getInputBoardSimulator() const;

    // The partner connector on a card whose connectors come in pairs, or null.
    void setMutexPort(CInputPortSimulator* partner);
    CInputPortSimulator* getMutexPort() const;
    // Whether the port may be used as a source: on a paired-port card only while
    // it is the active connector of its pair (the HDBaseT card in work modes 0
    // and 1 pairs nothing); always on the other cards.
    bool getPortValid() const;

    // True when the flag changed.
    bool setPortEnable(bool enable);
    uint8_t getProtEnable() const { return m_enable.load() ? 1 : 0; }

    // Whether the port is of a kind that carries 4K signals (types 21 and 32 to 35).
    bool is4KSignal() const { return is4KSignal(GetPortType()); }

    // The port's channel in the products' video exchange; 255 until the card numbers its ports.
    virtual void setExchangeIdx(int8_t idx) { m_exchangeIdx = static_cast<uint8_t>(idx); }
    virtual uint8_t getExchangeIdx() const { return m_exchangeIdx.load(); }
    // How many video channels a signal takes: 4K four, dual-link two, HD one. By kind alone the
    // HDBaseT kind (42) counts as HD; by address it follows its card's work mode (2 4K, 0 or no
    // such card or port dual-link, 1 HD; any other mode none of the three).
    static bool is4KSignal(EVideoPortType type);
    static bool isDLSignal(EVideoPortType type);
    static bool isHDSignal(EVideoPortType type);
    static bool is4KSignal(const tagSBoardPort& port);
    static bool isDLSignal(const tagSBoardPort& port);
    static bool isHDSignal(const tagSBoardPort& port);

    // Input ports carry no speed level of their own.
    virtual uint8_t GetSpeedLevel(uint8_t /*speedBit*/) { return 0; }

private:
    static constexpr uint8_t kNoExchangeIdx = 255;

    std::unique_ptr<CVideoSource> m_videoSource;
    std::unique_ptr<CAudioSource> m_audioSource;
    std::unique_ptr<CVideoPortSelect> m_videoSelect;
    std::atomic<bool> m_enable{true};
    std::atomic<uint8_t> m_exchangeIdx{kNoExchangeIdx};
    mutable std::mutex m_mutex;
    CInputPortSimulator* m_partner = nullptr;
};
