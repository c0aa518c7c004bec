#pragma once

#include "module/base/simulator/SBoardChipTypes.h"
#include "module/base/upgrade/CFwUnpackBase.h"
#include "module/base/upgrade/tagSFirmwarePack.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Unpack status of a package: 0 accepted, 1 the block walk cannot open it, 2 CRC trailer wrong or
// the file unreadable, 5 not for this device, 255 not unpacked. (Chips use 0, 3, 4 and 6 for their
// blocks.)
enum EPackageUnpackStatus : uint8_t {
    PackageUnpack_Success = 0,
    PackageUnpack_WalkFailed = 1,
    PackageUnpack_CrcFailed = 2,
    PackageUnpack_NotThisDevice = 5,
    PackageUnpack_None = 255,
};

// The reader of firmware upgrade packages (.fw): a 304-byte file header, introduce and firmware data
// blocks, and a CRC-32 trailer. It checks a package, splits it into blocks and offers each block to
// the live boards of its board type, whose chips remember the blocks that fit them. The blocks are
// owned here and stay valid until the next unpack; whenever they are freed every chip's block list
// is cleared with them.
class CFwFileUnpack : public CFwUnpackBase {
public:
    static constexpr std::size_t kFileHeaderSize = 304;
    static constexpr std::size_t kIntroduceHeaderSize = 268;
    static constexpr std::size_t kTrailerSize = 4;
    static constexpr std::size_t kDeviceIdOffset = 21;
    static constexpr uint8_t kBlockTypeIntroduce = 2;
    // The walk keeps at most this much of an introduce block's payload in memory.
    static constexpr uint32_t kMaxIntroducePayload = 16 * 1024 * 1024;

    // Where the package's final status goes.
    using StatusSink = std::function<void(uint8_t status)>;

    CFwFileUnpack() = default;
    explicit CFwFileUnpack(StatusSink sink) : m_sink(std::move(sink)) {}
    ~CFwFileUnpack() override;
    CFwFileUnpack(const CFwFileUnpack&) = delete;
    CFwFileUnpack& operator=(const CFwFileUnpack&) = delete;

    void unpackFw(const std::string& path, bool flag) override;
    void parseFileBuffer(const std::string& path, bool flag);
    void parseFwFileBuffer(const std::string& path, bool flag);
    bool parseFwFileCrcCheck(const std::string& path, bool flag);
    bool parseFwFileCheckProductType(const std::string& path, bool flag);
    bool parseFwFileProgramType(const std::string& path, bool flag);

    // 0 and 2 ARM, 1 FPGA, 4 HDBaseT receiver; any other code is logged and gives 0.
    static EBoardChipType chipTypeParse(EFirmwareBlockChipType code);

    // The blocks of the last package, in file order.
    const std::vector<std::unique_ptr<tagSFirmwarePack>>& getBlocks() const { return m_blocks; }
    const std::vector<uint8_t>& getIntroducePayload() const { return m_introducePayload; }
    // The status the last unpack reached.
    uint8_t getStatus() const { return m_status; }

private:
    void setStatus(uint8_t status);
    // Clears every live chip's block list, then frees the blocks.
    void releaseBlocks();

    StatusSink m_sink;
    uint8_t m_status = PackageUnpack_None;
    std::string m_path;
    std::array<uint8_t, kFileHeaderSize> m_fileHeader{};
    std::array<uint8_t, kIntroduceHeaderSize> m_introduceHeader{};
    std::vector<uint8_t> m_introducePayload;
    std::vector<std::unique_ptr<tagSFirmwarePack>> m_blocks;
};
