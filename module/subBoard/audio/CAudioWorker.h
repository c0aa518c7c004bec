#pragma once

#include "core/interface/SFrameWrapper.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

class CDeviceSimulator;
class CAudioSwitchConn;
class CAudioPresetScene;
class IDataToHost;

// What one audio command is about.
enum tagEAudioCmdType : uint32_t {
    eAudio_powerOn = 1,
    eAudio_inputBoardHotPlug = 2,
    eAudio_audioOutBoardHotPlug = 3,
    eAudio_resetAudio = 4,
    eAudio_port_name = 5,
    eAudio_port_mode = 6,
    eAudio_port_valume = 7,
    eAudio_port_delay = 8,
    eAudio_oneClickMute = 9,
    eAudio_oneClickMuteApply = 10,
    eAudio_conn = 11,
    eAudio_clearConn = 12,
    eAudio_presetSceneAdd = 13,
    eAudio_presetSceneApply = 14,
    eAudio_presetSceneModifyOrDel = 15,
};

namespace COMMON {
// The six-byte audio port head of the hosts' audio commands: slot (u16), board type, board
// index, source type and the port's index on its card.
struct tagSSetAudioSourceHead {
    static constexpr std::size_t kSize = 6;
    uint16_t slot = 0;
    uint8_t boardType = 0;
    uint8_t boardIdx = 0;
    uint8_t srcType = 0;
    uint8_t srcIdx = 0;

    // From six bytes, the slot little-endian.
    static tagSSetAudioSourceHead fromBytes(const uint8_t* bytes)
    {
        return {static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)), bytes[2], bytes[3], bytes[4], bytes[5]};
    }
    bool operator==(const tagSSetAudioSourceHead&) const = default;
};
}  // namespace COMMON

// One audio command: it brings the routing table, the ports' audio sources and the preset scenes
// into the state its type asks for, queues the saves, sends the audio FPGA frames it built as one
// serial output and queues the pushes of the audio answers, each stamped with the request's
// sequence number and interface. Built, run once on the caller's thread and dropped.
//
// Host commands, the boot, the hot-plug thread and the factory reset all run commands; one audio
// lock held for the whole of run() keeps two of them from interleaving their table changes and
// their current card or connection (which the pushes read later).
class CAudioWorker {
public:
    using FrameList = std::list<std::shared_ptr<SFrameWrapper>>;
    using Sleeper = void (*)(std::chrono::milliseconds);
    static constexpr std::chrono::milliseconds kPause{10};

    CAudioWorker(tagEAudioCmdType type, unsigned short cmdId, const tagSInterface& interface);
    ~CAudioWorker();
    CAudioWorker(const CAudioWorker&) = delete;
    CAudioWorker& operator=(const CAudioWorker&) = delete;

    void setOpInfo(const COMMON::tagSSetAudioSourceHead& head) { opInfo = head; }
    // Does what the type asks; any type outside 1 to 15 does nothing.
    void run();

    // The frames built so far, in build order (kept across sends).
    const FrameList& getFrames() const { return frames; }

    // Replaces the 10-ms pauses between pushes of the current card or connection; null restores
    // the real sleep.
    static void setSleeperForTesting(Sleeper sleeper);

    // Whether any connection whose output lies on the card in `slot` takes an input from another card.
    bool whetherCrossSubBoard(unsigned short slot);

private:
    // Takes the device and the audio manager's table and scenes; false when either is missing.
    bool attach();
    // Appends the frames that make one connection take effect.
    void processAudioConn(unsigned short connId);
    // Every connection off and gone, the gather channels reset; pushes and sends.
    void clearConn();
    void dispatch();
    void powerOn();
    void resetAudio();
    void do_inputBoardHotPlug();
    void do_audioOutBoardHotPlug();
    void portMode();
    void volumeOfEveryPort();
    void presetSceneApply();

    void append(FrameList built);
    void sendToFpga(FrameList list);
    void push(std::initializer_list<std::shared_ptr<IDataToHost>> objects);
    // A push object under its own class name (its default), stamped by push().
    template <class T>
    static std::shared_ptr<T> upload()
    {
        return std::make_shared<T>();
    }
    void pause();
    void setCurBoard(uint16_t slot, uint8_t boardType);
    void setCurConn(uint16_t id);
    void cardSave(uint16_t slot, uint8_t boardType);
    void saveConnAudioData();
    void saveSceneAudioData();
    void saveAudioManagerData();

    unsigned short cmdId;
    tagSInterface interface;
    CDeviceSimulator* device = nullptr;
    CAudioSwitchConn* switchConn = nullptr;
    CAudioPresetScene* presetScene = nullptr;
    tagEAudioCmdType type;
    COMMON::tagSSetAudioSourceHead opInfo;
    FrameList frames;
};
