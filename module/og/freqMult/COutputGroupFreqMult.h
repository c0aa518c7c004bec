#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

class COutputGroup;

// Colour of one sub-frame of a multiplied frame.
struct tagSOGFreqMultRGB {
    uint16_t r = 0;
    uint16_t g = 0;
    uint16_t b = 0;
    bool operator==(const tagSOGFreqMultRGB&) const = default;
};

// Position of one sub-frame of a multiplied frame.
struct tagSOGFreqMultCoordinate {
    uint32_t x = 0;
    uint32_t y = 0;
    bool operator==(const tagSOGFreqMultCoordinate&) const = default;
};

// A screen's frequency multiplication: the output frame is shown `multiple` times, and each
// sub-frame in use (entries 0 to multiple - 1) has its own content byte, colour and position. The
// meaning of the mode, content and remapping values belongs to the FPGAs; they are kept as given.
struct tagSOGFreqMultInfo {
    static constexpr std::size_t kSubFrames = 10;

    uint8_t enable = 0;
    uint8_t mode = 0;
    uint8_t enableFrame = 0;    // frame remapping on
    uint8_t frameMultiple = 0;  // frame remapping multiple
    uint8_t multiple = 0;       // sub-frames per frame: the entries in use
    std::array<uint8_t, kSubFrames> content{};
    std::array<tagSOGFreqMultRGB, kSubFrames> rgb{};
    std::array<tagSOGFreqMultCoordinate, kSubFrames> coordinate{};
};

// The automatic frequency-multiplication state the back board reports for the screen (4 bits).
using tagUAutoFreqMultInfo = uint8_t;

// The frequency multiplication of one screen, kept in ogFreqMult.json in the screen folder, and the
// automatic state the back board reports for it, which is never saved.
class COutputGroupFreqMult : public IBaseStoreParam {
public:
    static constexpr std::size_t kSubFrames = tagSOGFreqMultInfo::kSubFrames;

    explicit COutputGroupFreqMult(COutputGroup* screen);

    // Every saved field back to 0; the automatic state stays, as it follows the back board only.
    void init();

    tagSOGFreqMultInfo GetFreqMultInfo() const;
    // The setters return whether the stored value changed.
    bool EnableFreqMult(uint8_t enable);
    bool SetFreqMultMode(uint8_t mode);
    // A multiple above the ten table entries is refused (false, nothing stored): the answers and
    // the FPGA frames read that many entries.
    bool SetFreqMultMultiple(uint8_t multiple);
    bool EnableFrameRemapping(uint8_t enable);
    bool SetFrameRemappingMultiple(uint8_t multiple);
    // Entries 0 to 9; any other index changes nothing and returns false.
    bool SetFreqMultContent(uint8_t index, uint8_t content);
    bool SetFreqMultRGB(uint8_t index, const tagSOGFreqMultRGB& rgb);
    bool SetFreqMultCoordinate(uint8_t index, const tagSOGFreqMultCoordinate& coordinate);

    bool UpdateAutoFreqMultInfo(const tagUAutoFreqMultInfo* info);
    uint8_t GetAutoFreqMultInfo() const;

    bool paramToJson(nlohmann::json& json) override;
    // Starts from init; false (all fields 0) without "og_frame_muti".
    bool loadParamFromJson(const nlohmann::json& json) override;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    // Stores `value` in `field`; whether it differed.
    template <typename T>
    bool store(T& field, const T& value);

    COutputGroup* m_screen;
    // The setters run on the host-frame thread while the FPGA frames and the pushes read copies.
    mutable std::mutex m_mutex;
    tagSOGFreqMultInfo m_info;
    tagUAutoFreqMultInfo m_auto = 0;
};
