#pragma once

#include "core/interface/SFrameWrapper.h"
#include "module/progress/CProcessBase.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class COutputGroup;

enum EQuickFileType : uint8_t {
    QuickFileType_OgComplexLayout = 0,
    QuickFileType_Undefined = 1,
};

enum EQuickFileOp : uint8_t {
    QuickFileOp_Read = 0,
    QuickFileOp_Crc = 1,
    QuickFileOp_Write = 4,
    QuickFileOp_Delete = 5,
};

using tagUQuickFileFeature = std::array<uint8_t, 15>;

// A binary file that a host keeps on the device in a fixed place and reads back in ranges. Type 0
// is the complex layout of a live screen, which owns it and is saved after a change; type 1 has
// no place, so its file has no path.
class CQuickFile {
public:
    CQuickFile(EQuickFileType type, const tagUQuickFileFeature& feature);
    static EQuickFileType byte2QuickFileType(uint8_t byte);

    const std::string& path() const { return m_path; }
    std::shared_ptr<COutputGroup> owner() const { return m_owner; }

private:
    std::string m_path;
    std::shared_ptr<COutputGroup> m_owner;
};

// The per-file lock and CRC state: reads and CRC checks share a file, a write or delete has it
// alone. One table for the whole program, guarded by its mutex.
class CQuickFileOp {
public:
    enum ECrcState : uint8_t { CrcState_None = 0, CrcState_Matched = 1, CrcState_Mismatched = 2 };

    static bool tryAcquire(const std::string& path, bool exclusive);
    static void release(const std::string& path, bool exclusive);
    static void setCrcState(const std::string& path, ECrcState state);
    static ECrcState crcState(const std::string& path);
    static void forgetCrcState(const std::string& path);

private:
    struct SEntry {
        uint32_t readers = 0;
        bool writer = false;
        ECrcState crc = CrcState_None;
    };
    static std::mutex& mutex();
    static std::map<std::string, SEntry>& table();
};

// One quick-file operation on the worker pool: read, CRC check, write or delete of a range.
class CQuickFileOpProcess : public CProcessBase {
public:
    static constexpr std::size_t kHeaderLength = 36;
    static constexpr std::size_t kReadHeaderLength = 40;

    CQuickFileOpProcess(EQuickFileType type, const tagUQuickFileFeature& feature, EQuickFileOp op,
                        std::vector<uint8_t> data, uint16_t sequence, const tagSInterface& from,
                        CEventCreator* creator);
    void updateProcessInfo() override;

private:
    void readFile(const std::string& path);
    void crcFile(const std::string& path);
    bool writeFile(const std::string& path);
    bool deleteFile(const std::string& path);

    EQuickFileType m_type;
    tagUQuickFileFeature m_feature;
    EQuickFileOp m_op;
    std::vector<uint8_t> m_data;
};
