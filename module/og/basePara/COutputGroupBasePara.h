#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

enum EFpgaParam : uint16_t;
class COutputGroup;

// The screen type byte: 0 is a screen shown through video output cards; every other value is a
// screen of net-port or fibre cards.
enum EOgScreenType : uint8_t {
    OgScreenType_VideoPort = 0,
    // The type under which saved screens are created before their own file gives the real one.
    OgScreenType_Saved = 1,
};

// The screen name, UTF-8.
using SOGName = std::string;

// The screen's EDID record: output frame rate in hundredths of a hertz, size, timing flags and the
// EDID bytes.
struct tagSOGEDID {
    uint16_t freq = 6000;
    uint16_t width = 1920;
    uint16_t height = 1080;
    uint16_t flag = 0x0100;
    uint16_t reserved = 0;  // never saved
    std::array<uint8_t, 256> data{};

    bool operator==(const tagSOGEDID&) const = default;
};

// The first feature of every screen: its identity (id, name, type), layout mode and enable, the
// screen EDID record, and the batch state of the host's batched FPGA sends. Kept in the screen
// folder's ogParam.json; the screen itself never writes that file.
//
// Every setter reports whether the stored value changed; callers send, save and push only then.
class COutputGroupBasePara : public IBaseStoreParam {
public:
    // `screen` gives the folder; a screen without a folder (null, or one not kept by a manager)
    // gives a base that is never written.
    explicit COutputGroupBasePara(COutputGroup* screen);

    // Defaults of a new screen; id, type, vector position and the held kinds are kept, the batch is
    // closed.
    void init();

    bool paramToJson(nlohmann::json& json) override;
    // False, changing nothing, without "outputGroupInfo"; keys missing or of another type leave their
    // fields as they are.
    bool loadParamFromJson(const nlohmann::json& json) override;

    bool setOutputGroupIdx(SScreenGroupId id);
    SScreenGroupId getOutputGroupIdx() const;
    bool SetOGName(const SOGName& name);
    SOGName GetOGName() const;
    bool SetOGScreenType(EOgScreenType type);
    EOgScreenType GetOGScreenType() const;
    // Any non-zero byte is stored as 1; the change is judged on the byte given.
    bool SetLayoutMode(uint8_t mode);
    uint8_t GetLayoutMode() const;
    bool EnableLayout(uint8_t enable);
    uint8_t GetEnableLayout() const;
    bool SetOGEDID(const tagSOGEDID& edid);
    tagSOGEDID GetOGEDID() const;
    bool SetOG0DelayStaute(uint8_t status);
    uint16_t GetOG0Delay() const;
    uint64_t getVectorPosition() const { return m_vectorPosition.load(); }

    // ---- Batched FPGA sends. While a host batch is open on the screen (flag non-zero) the kinds
    // its commands would send are held here; the batch end sends them once.
    void SetBatchFlag(uint8_t flag);
    bool GetBatchEnd() const;
    // Adds `params` to the held kinds: every command of the batch must reach the FPGA, not only the
    // last one.
    void SetSendParamFlag(const std::set<EFpgaParam>& params);
    // The held kinds, taken in one step: none are held afterwards.
    std::set<EFpgaParam> FlushSendParamFlag();

private:
    mutable std::mutex m_mutex;
    SScreenGroupId m_id;
    SOGName m_name;
    EOgScreenType m_screenType = OgScreenType_VideoPort;
    uint8_t m_layoutMode = 0;
    uint8_t m_layoutEnable = 0;
    tagSOGEDID m_edid;
    std::atomic<uint64_t> m_vectorPosition{0};

    // The batch state and the delay status belong to the host command path; they have locks of
    // their own so that a frame builder may read them at any time.
    std::atomic<uint8_t> m_og0Delay{0};
    std::atomic<uint8_t> m_batchFlag{0};
    mutable std::mutex m_heldMutex;
    std::set<EFpgaParam> m_heldParams;
};
