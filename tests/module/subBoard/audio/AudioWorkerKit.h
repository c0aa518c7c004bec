#pragma once

// What the audio command tests watch: audio cards and audio-capable net-port cards in service
// (ready, so that their files may be saved), the audio FPGA frames of each send in a short
// readable form, the pushes and save requests in place of their threads, and the pauses in place
// of the 10-ms sleep.

#include "module/subBoard/audio/AudioAFframeProcess.h"
#include "module/subBoard/audio/CAudioBoardSimulator.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPortSimulator.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSource.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/audio/CAudioWorker.h"
#include "support/CapturedPushes.h"
#include "tests/module/subBoard/input/InputCardKit.h"
#include "tests/module/subBoard/input/InputCommandKit.h"
#include "tests/module/toFpgaFrame/FrameModelKit.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

namespace audiokit {

constexpr uint16_t kAudioSlot = 4101;
using Sends = std::vector<std::vector<std::string>>;
using Pushes = std::vector<std::vector<std::string>>;

// An audio card whose start (file loaded) the test declares done.
class CReadyAudioCard : public CAudioBoardSimulator {
public:
    using CAudioBoardSimulator::CAudioBoardSimulator;
    void markReady() { m_ready = true; }
};

// A net-port card whose board information said (or did not say) that it outputs audio.
class CAudioNetCard : public CNetportBoardSimulator {
public:
    using CNetportBoardSimulator::CNetportBoardSimulator;
    void setAudioOut(bool on)
    {
        isAudioOut = on;
        m_ready = true;
    }
};

inline uint16_t le16At(const std::vector<uint8_t>& f, std::size_t at)
{
    return static_cast<uint16_t>(f.at(at) | (f.at(at + 1) << 8));
}

// One audio FPGA frame in short: its sub-command and what tells it apart.
inline std::string describe(const std::vector<uint8_t>& f)
{
    if (f.size() < 32 || f[16] != AudioAFframeProcess::kCommand) {
        return "other";
    }
    const uint16_t slot = le16At(f, 1);
    const char* onOff = nullptr;
    switch (f[17]) {
        case 1: return fmt::format("delay {} {:02x}", slot, f[22]);
        case 3: return fmt::format("volume {} {:02x}", slot, f[22]);
        case 4:
            onOff = f[23] != 0 ? "on" : "off";
            return fmt::format("mix {} {:02x} {} inputs {}", slot, f[22], onOff, f[27]);
        case 5: return fmt::format("inPair {} {}", slot, f[22]);
        case 6: return fmt::format("outPair {} {}", slot, f[22]);
        case 7: return fmt::format("channel m{} c{} from {}/{}", le16At(f, 20), f[24], le16At(f, 28), f[30]);
        case 8: return fmt::format("module {} m{}", le16At(f, 19), f[21]);
        case 11: return fmt::format("source {} {} {}", slot, f[22], f[21] != 0 ? "on" : "off");
        default: return fmt::format("sub {}", f[17]);
    }
}

// Short forms of the frames one builder would give an audio card's port.
inline std::string volumeOf(uint16_t slot, uint8_t port, ESubBoardID type = Board_Audio)
{
    return fmt::format("volume {} {:02x}", slot, AudioAFframeProcess::interfaceCode(type, port));
}
inline std::string delayOf(uint16_t slot, uint8_t port, ESubBoardID type = Board_Audio)
{
    return fmt::format("delay {} {:02x}", slot, AudioAFframeProcess::interfaceCode(type, port));
}
inline std::string mixOf(uint16_t slot, uint8_t port, bool on, int inputs, ESubBoardID type = Board_Audio)
{
    return fmt::format("mix {} {:02x} {} inputs {}", slot, AudioAFframeProcess::interfaceCode(type, port),
                       on ? "on" : "off", inputs);
}

inline tagSSetAudioInInterface inputOf(uint16_t slot, uint8_t type, uint8_t srcIdx)
{
    tagSSetAudioInInterface in;
    in.slot = slot;
    in.boardType = type;
    in.srcIdx = srcIdx;
    return in;
}

// The sequence number and interface of the request behind every command of these tests.
constexpr uint16_t kCmdId = 0x4321;
inline const tagSInterface kFrom = [] {
    tagSInterface i{};
    i.handle = 77;
    i.source = 3;
    return i;
}();

class AudioTest : public framekit::FrameModelTest {
protected:
    void SetUp() override
    {
        FrameModelTest::SetUp();
        backBoard();
        s_pauses = 0;
        CAudioWorker::setSleeperForTesting(&AudioTest::countPause);
    }
    void TearDown() override
    {
        CAudioWorker::setSleeperForTesting(nullptr);
        table()->init();
        scenes()->init();
        manager()->setAudioSignalSwitch(false);
        FrameModelTest::TearDown();
    }

    static CAudioFunctionManger* manager() { return device()->getDeviceSimulatorHelper()->getAudioManger(); }
    static CAudioSwitchConn* table() { return manager()->getAudioSwitchConn(); }
    static CAudioPresetScene* scenes() { return manager()->getAudioPresetScene(); }

    // An audio card with its eight interfaces.
    CReadyAudioCard* audioCard(uint16_t slot = kAudioSlot)
    {
        auto* card = putStarted<CReadyAudioCard>(slot, Board_Audio, BoardSet_Audio);
        if (card != nullptr) {
            card->updateVideoInfo(
                inputkit::CRecord(inputkit::chipRecord(Board_Audio, 0, std::vector<uint8_t>(300, 0), slot)).view());
            card->markReady();
        }
        return card;
    }
    // A net-port card with ports 0 and 1 on chip 0.
    CAudioNetCard* netCard(uint16_t slot, bool audioOut)
    {
        auto* card = putStarted<CAudioNetCard>(slot, framekit::kNetportCard, BoardSet_Output);
        if (card != nullptr) {
            for (uint8_t idx = 0; idx < 2; ++idx) {
                card->createPortSimulator<CNetportSimulator>(SAllChipIdx(0), SFpgaChipPort(idx), SGlobalPort(idx), idx);
            }
            card->setAudioOut(audioOut);
        }
        return card;
    }
    static CAudioSource* sourceOf(CAudioBoardSimulator& card, uint8_t idx)
    {
        return card.getPortSimulator<CAudioPortSimulator*>(idx)->getAudioSource();
    }

    // A connection whose output is port `outIdx` of the card in `outSlot`, with `inputs`.
    static uint16_t connect(uint16_t outSlot, uint8_t outType, uint8_t outIdx,
                            const std::vector<tagSSetAudioInInterface>& inputs)
    {
        const uint16_t id = table()->generateID(outSlot, outIdx);
        table()->setOutPortConnInfo(id, {outSlot, outType, 0, 1, outIdx});
        table()->setInPortsConnInfo(id, inputs);
        return id;
    }

    static void run(tagEAudioCmdType type, COMMON::tagSSetAudioSourceHead head = {})
    {
        CAudioWorker worker(type, kCmdId, kFrom);
        worker.setOpInfo(head);
        worker.run();
    }

    // The frames of each send, in order.
    Sends sends() const
    {
        Sends all;
        for (const auto& composite : out.composites) {
            std::vector<std::string> one;
            for (const auto& w : wrappersOf(composite)) {
                one.push_back(describe(lanFrame(*w)));
            }
            all.push_back(one);
        }
        return all;
    }
    // Every push carries the command's id and interface.
    Pushes pushed() const
    {
        for (const auto& call : pushes.objects()) {
            for (const auto& object : call) {
                const std::string name = object->getClassName();
                // The card list and the input cards go out as news, unstamped.
                if (name != "CUpload0062" && name != "CUpload0063") {
                    EXPECT_EQ(object->getCmdID(), kCmdId) << name;
                    EXPECT_EQ(object->getInterface().handle, kFrom.handle) << name;
                }
            }
        }
        return pushes.names();
    }
    // What each save request names, in short: "table", "scenes", "manager", or the card's slot.
    std::vector<std::string> saved() const
    {
        std::vector<std::string> all;
        for (const auto& request : saves.all()) {
            for (IBaseStoreParam* p : request.params) {
                EXPECT_FALSE(request.immediate);
                if (p == table()) {
                    all.push_back("table");
                } else if (p == scenes()) {
                    all.push_back("scenes");
                } else if (p == manager()) {
                    all.push_back("manager");
                } else if (auto* card = dynamic_cast<CSubBoardSimulator*>(p)) {
                    all.push_back("card " + std::to_string(card->GetSlot()));
                } else {
                    all.push_back("other");
                }
            }
        }
        return all;
    }
    void clearRecords()
    {
        out.composites.clear();
        pushes.clear();
        saves.clear();
        s_pauses = 0;
    }

    CapturedPushes pushes;
    inputkit::CapturedSaves saves;
    inline static std::atomic<int> s_pauses{0};

private:
    static void countPause(std::chrono::milliseconds ms)
    {
        EXPECT_EQ(ms, CAudioWorker::kPause);
        ++s_pauses;
    }
};

}  // namespace audiokit
