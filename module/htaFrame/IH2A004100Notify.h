#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The version notice a host sends for one chip (command 0x004100), as the 32 bytes it carries:
// [0] chip kind (2 front panel, 5 and 8 the preview card's ARM, 6 main board), [2] flags,
// [7] major and [8] minor version, [9-10] svn revision, further version bytes up to 21.
struct tagSSetFrontPanelVersionInfo {
    static constexpr std::size_t kSize = 32;
    std::array<uint8_t, kSize> bytes{};

    uint8_t chipType() const { return bytes[0]; }
    uint8_t flags() const { return bytes[2]; }
    uint8_t majorVersion() const { return bytes[7]; }
    uint8_t minorVersion() const { return bytes[8]; }
    uint16_t svn() const { return static_cast<uint16_t>(bytes[9] | (bytes[10] << 8)); }
};

// A receiver of the version notices.
class IH2A004100Notify {
public:
    virtual ~IH2A004100Notify() = default;
    // True when the notice changed a stored chip version.
    virtual bool setVersionNotify(const tagSSetFrontPanelVersionInfo& notice) = 0;
};
