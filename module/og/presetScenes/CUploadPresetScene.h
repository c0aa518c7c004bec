#pragma once

#include "core/interface/IDataToHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COutputGroup;

// Push after presets were added or changed: per entry the screen's preset ids (0x0046), then for
// each named preset its name in both forms (0x0047, 0x02B9) and its layers (0x0048, 0x004E).
class CUploadPresetScene_add : public IDataToHost {
public:
    struct SEntry {
        std::shared_ptr<COutputGroup> screen;
        std::vector<uint32_t> ids;
    };

    explicit CUploadPresetScene_add(std::string className = "CUploadPresetScene_add");
    ~CUploadPresetScene_add() override;

    // One entry per screen that is not null, with the ids of the first presets of its upload window.
    void setPushParam(const std::vector<std::shared_ptr<COutputGroup>>& screens);
    // Each member is filled as not the last packet, whatever `last` says.
    FrameList fillFrame(bool last) override;

    // Set by the creator before the push is handed over.
    std::vector<SEntry> m_entries;

private:
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};

// Push after presets were deleted, moved or flagged: the preset push of each screen first, then per
// screen its scene groups (0x0045, 0x004F, 0x03B9) and its cyclic playback state (0x005A).
class CUploadPresetScene : public IDataToHost {
public:
    explicit CUploadPresetScene(std::string className = "CUploadPresetScene");
    ~CUploadPresetScene() override;

    FrameList fillFrame(bool last) override;

    // The screens to report, set by the creator; null entries are skipped.
    std::vector<std::shared_ptr<COutputGroup>> m_outputGroups;

private:
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};

// Push after a preset was loaded onto a screen: its layer ids, layers, split lines, vsync, colour,
// precise colour, HDR and cyclic playback state.
class CUploadOgPresetLoad : public IDataToHost {
public:
    explicit CUploadOgPresetLoad(std::string className = "CUploadOgPresetLoad");
    ~CUploadOgPresetLoad() override;

    FrameList fillFrame(bool last) override;

    // The screens to report, set by the creator; null entries are skipped.
    std::vector<std::shared_ptr<COutputGroup>> m_outputGroups;

private:
    std::vector<std::unique_ptr<IDataToHost>> m_parts;
};
