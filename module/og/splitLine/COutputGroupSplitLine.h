#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

class COutputGroup;

// Split lines drawn over a screen: a show flag and the horizontal and vertical positions, in the
// order the host gave them.
struct tagSOGSplitLineInfo {
    uint8_t show = 0;
    std::vector<uint16_t> horizontal;
    std::vector<uint16_t> vertical;
};

// A stored copy of a screen's split lines under a one-byte id.
struct tagSCustomLayerSplitLineInfo {
    uint8_t id = 0;
    uint8_t show = 0;
    std::vector<uint16_t> horizontal;
    std::vector<uint16_t> vertical;
};

// Writes up to 32 positions from `at` of an answer; the answers' count fields carry the whole count.
template <class Answer>
void putSplitLinePositions(Answer& answer, std::size_t at, const std::vector<uint16_t>& positions)
{
    for (std::size_t i = 0; i < positions.size() && i < 32; ++i) {
        answer.putU16(at + 2 * i, positions[i]);
    }
}

// The split lines of one screen: the screen lines (saved), the output-port lines (memory only, empty
// after every start) and the custom sets (saved). File ogSplitLine.json in the screen folder. None
// of it goes to the FPGAs. Every operation takes the object's lock: getters shared, the rest
// exclusive; no operation calls another one while holding it.
class COutputGroupSplitLine : public IBaseStoreParam {
public:
    // Directions of the position lists.
    static constexpr uint8_t kHorizontal = 0;
    static constexpr uint8_t kVertical = 1;

    explicit COutputGroupSplitLine(COutputGroup* screen);

    // Screen lines, port lists and custom sets emptied; the port show flag stays.
    void init();

    tagSOGSplitLineInfo GetSplitLineInfo() const;
    void SetSplitLineInfo(const tagSOGSplitLineInfo& info);
    bool EnableSplitLine(int show);
    // False for a direction other than 0 or 1 and for an equal list.
    bool SetSplitLinePos(uint8_t direction, const std::vector<uint16_t>& positions);

    tagSOGSplitLineInfo GetOutputPortSplitLineInfo() const;
    bool EnableOutputPortSplitLine(int show);
    bool SetOutputPortSplitLinePos(uint8_t direction, const std::vector<uint16_t>& positions);

    std::vector<tagSCustomLayerSplitLineInfo> GetCustomLayerSplitLines() const;
    // False when a set has the id already.
    bool NewCustomLayerSplitLineById(uint8_t id);
    bool EnableCustomLayerSplitLine(uint8_t id, uint8_t show);
    bool SetCustomLayerSplitLinePos(uint8_t id, uint8_t direction, const std::vector<uint16_t>& positions);
    // Appends the screen lines as a new set under the next free id after the last one given (1 to
    // 255, wrapping); with all 255 in use the oldest set goes and its id is taken.
    void SaveCurrentLayerSplitLine();
    // Copies the set into the screen lines; whether the set exists.
    bool LoadCustomLayerSplitLine(uint8_t id);
    bool DeleteCustomLayerSplitLine(uint8_t id);
    void ClearCustomLayerSplitLine();

    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;

private:
    // The list of `direction` in `info`; null for another direction.
    static std::vector<uint16_t>* listOf(tagSOGSplitLineInfo& info, uint8_t direction);
    static std::vector<uint16_t>* listOf(tagSCustomLayerSplitLineInfo& set, uint8_t direction);
    tagSCustomLayerSplitLineInfo* findSet(uint8_t id);

    mutable std::shared_mutex m_lock;
    tagSOGSplitLineInfo m_screen;
    tagSOGSplitLineInfo m_port;
    std::vector<tagSCustomLayerSplitLineInfo> m_custom;
    uint8_t m_lastCustomId = 0;
};
