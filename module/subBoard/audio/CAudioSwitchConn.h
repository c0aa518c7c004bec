#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CAudioFunctionManger;

namespace COMMON {
// The output of an audio connection: the card's slot, board type and index in its board set, the
// source type as the host sends it and the port index on that card.
struct tagSSetAudioInOutInterface {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t srcType = 0;
    uint8_t srcIdx = 0;
    bool operator==(const tagSSetAudioInOutInterface&) const = default;
};
}  // namespace COMMON

// One input of an audio connection: as the output entry, and the page number, input-card mode and
// merge flag the host sent, carried unchanged.
struct tagSSetAudioInInterface {
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t srcType = 0;
    uint8_t srcIdx = 0;
    uint8_t pageNum = 0;
    uint8_t inputBoardMode = 0;
    uint8_t isMerge = 0;
    bool operator==(const tagSSetAudioInInterface&) const = default;
};

// The audio routing table: every connection (an output and its ordered inputs) under its id, the
// connections of each output card, the four gather modules of the back board shared by the output
// cards, and the four channels of each output card's module given to its remote sources.
//
// Every operation holds the table's lock for its whole run, so that a push filled on the upload
// thread never reads the maps while a command changes them.
class CAudioSwitchConn : public IBaseStoreParam {
public:
    static constexpr uint8_t kNone = 255;
    static constexpr uint16_t kModules = 4;
    static constexpr uint8_t kChannels = 4;

    explicit CAudioSwitchConn(CAudioFunctionManger* manager);

    // Empty table: no connection, every module free, current id 0, mute off, current card none.
    void init();

    // The id of the connection whose output is port `srcIdx` of the card in `slot`; a new id gets
    // an empty connection. The id becomes the current one.
    uint16_t generateID(uint16_t slot, uint8_t srcIdx);
    // Gives the id empty entries where it has none; false when the id was known already.
    bool addConnInfo(uint16_t id);
    bool addBoardConnsMap(uint16_t slot, uint16_t id);
    std::set<uint16_t> getConnIDs() const;
    bool setOutPortConnInfo(uint16_t id, const COMMON::tagSSetAudioInOutInterface& out);
    bool getOutPortConnInfo(uint16_t id, COMMON::tagSSetAudioInOutInterface& out) const;
    bool setInPortsConnInfo(uint16_t id, const std::vector<tagSSetAudioInInterface>& inputs);
    bool getInPortsConnInfo(uint16_t id, std::vector<tagSSetAudioInInterface>& inputs) const;
    // A copy: the worker walks it while other threads may change the table.
    std::map<uint16_t, std::vector<tagSSetAudioInInterface>> getInConnIDMap() const;
    void clearInConnMapData(uint16_t id);
    void setOneClickMute(bool mute);
    bool getOneClickMute() const;
    bool setCurId(uint16_t id);
    uint16_t getCurId() const;
    bool setCurBoard(const SBoard& board);
    SBoard getCurBoard() const;
    std::set<uint16_t> getBoardConns(uint16_t slot) const;

    // The module of the output card, or 255.
    uint8_t getGatherModuleIdx(uint16_t slot) const;
    // The lowest free module for the output card; 255 (logged) when all four are taken.
    uint8_t distributeModuleIdx(uint16_t slot);
    void clearGatherModuleData(uint16_t slot);
    // Gives every remote source of the output card's connections a channel: kept ones stay, the
    // channels of sources that left are freed, new sources take the lowest free ones in (input
    // slot, source index) order.
    void distributeChannel(uint16_t outSlot);
    uint8_t getChannelIdx(uint16_t key) const;

    // (output slot x 512) | ((input slot x 8) ^ 0x8000) | (srcIdx & 7), modulo 65536.
    static uint16_t channelKey(uint16_t outSlot, uint16_t inSlot, uint8_t srcIdx);

    bool paramToJson(nlohmann::json& json) override;
    // Adds the file's connections to the table; modules and channels start over.
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    mutable std::recursive_mutex m_mutex;
    std::set<uint16_t> m_connIds;
    std::map<uint16_t, std::set<uint16_t>> m_boardConns;
    std::map<uint16_t, COMMON::tagSSetAudioInOutInterface> m_outPortConns;
    std::map<uint16_t, std::vector<tagSSetAudioInInterface>> m_inPortConns;
    std::set<uint16_t> m_freeModules;
    std::map<uint16_t, uint8_t> m_gatherModules;
    std::map<uint16_t, uint8_t> m_channelMap;
    bool m_oneClickMute = false;
    uint16_t m_curId = 0;
    SBoard m_curBoard{0, static_cast<ESubBoardID>(0)};
};
