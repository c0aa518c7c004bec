// Applying an audio preset scene as host command 300200 does (clear every connection, then apply):
// four audio cards in the first input slots, a scene with the settings of their 32 interfaces and
// 64 connections (16 per card, port indexes 0 to 15, each with an input on its own card and one on
// the next card, so that every card takes a gather module). The 10-ms pauses between pushes are
// replaced by a sleeper that returns at once: what is measured is the command's own work (the table,
// the ports' sources, building the audio frames); pushes, saves and frames are dropped.
//
//   build/bench/audio_apply_bench
#include "InputChassisBench.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/audio/CAudioFunctionManger.h"
#include "module/subBoard/audio/CAudioPresetScene.h"
#include "module/subBoard/audio/CAudioSwitchConn.h"
#include "module/subBoard/audio/CAudioWorker.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t kCards = 4;
constexpr uint8_t kConnsPerCard = 16;
constexpr uint16_t kSceneId = 1;

void noPause(std::chrono::milliseconds /*pause*/) {}

// The back board and the audio cards, reported until they are in service; their slots.
std::vector<uint16_t> fillAudioChassis(CDeviceSimulator& device)
{
    std::vector<CBoardInfoPacketBuilder::SRecord> records;
    for (uint8_t chip = 0; chip < 3; ++chip) {
        CBoardInfoPacketBuilder::SRecord back;
        back.slot = 241;
        back.boardType = 0xF1;
        back.chipIdx = chip;
        back.chipType = chip == 2 ? 3 : 2;
        back.majorVersion = 1;
        records.push_back(back);
    }
    std::vector<uint16_t> slots;
    for (uint16_t slot : device.getSlotConfig()->GetInputSlots()) {
        if (slots.size() == kCards) {
            break;
        }
        CBoardInfoPacketBuilder::SRecord r;
        r.slot = slot;
        r.boardType = 0xD0;
        r.chipIdx = 0;
        r.chipType = BoardChipType_FPGA;
        r.majorVersion = 1;
        r.extension = inputbench::Bytes(300, 0);
        records.push_back(r);
        slots.push_back(slot);
    }
    std::list<std::shared_ptr<SFrameWrapper>> group;
    for (const auto& bytes : CBoardInfoPacketBuilder::burst(records)) {
        auto packet = std::make_shared<SFrameWrapper>();
        packet->setData(bytes.data(), bytes.size());
        group.push_back(packet);
    }
    for (int second = 0; second < 6; ++second) {
        device.Frame0AUpdateData(group);
    }
    return slots;
}

tagSAudioPresetSceneInfo sceneOn(const std::vector<uint16_t>& slots)
{
    tagSAudioPresetSceneInfo scene;
    scene.id = kSceneId;
    for (std::size_t c = 0; c < slots.size(); ++c) {
        tagSAnsAudioPresetSceneBoardParamInfo board;
        board.slot = slots[c];
        board.boardType = 0xD0;
        for (uint8_t p = 0; p < 8; ++p) {
            board.ports.push_back({static_cast<uint8_t>(p < 4 ? 0x50 : 0x51), p, 0, 1, 60, 20, 0});
        }
        scene.boards.push_back(board);
        for (uint8_t idx = 0; idx < kConnsPerCard; ++idx) {
            tagSAudioPresetSceneConnsInfo conn;
            conn.connId = static_cast<uint16_t>(idx * 256 + (slots[c] & 0xFF));
            conn.outPort = {slots[c], 0xD0, 0, 1, idx};
            tagSSetAudioInInterface local;
            local.slot = slots[c];
            local.boardType = 0xD0;
            local.srcIdx = idx % 4;
            tagSSetAudioInInterface remote = local;
            remote.slot = slots[(c + 1) % slots.size()];
            conn.inPorts = {local, remote};
            scene.conns.push_back(conn);
        }
    }
    return scene;
}

void BM_AudioSceneApply(benchmark::State& state)
{
    inputbench::benchRoot();
    inputbench::SSinks sinks;
    CDeviceSimulator* device = CDeviceSimulator::getInstance();
    const std::vector<uint16_t> slots = fillAudioChassis(*device);
    if (slots.size() != kCards) {
        state.SkipWithError("the product has fewer than four input slots");
        return;
    }
    CAudioFunctionManger* manager = device->getDeviceSimulatorHelper()->getAudioManger();
    CAudioPresetScene* scenes = manager->getAudioPresetScene();
    scenes->addAudioPresetScene(kSceneId);
    scenes->setAudioPresetSceneInfo(kSceneId, sceneOn(slots));
    scenes->setCurSceneId(kSceneId);
    CAudioWorker::setSleeperForTesting(&noPause);
    uint64_t framesBefore = sinks.frames.frames;
    std::size_t frames = 0;
    for (auto _ : state) {
        CAudioWorker clear(eAudio_clearConn, 0, tagSInterface{});
        clear.run();
        CAudioWorker apply(eAudio_presetSceneApply, 0, tagSInterface{});
        apply.run();
        frames = clear.getFrames().size() + apply.getFrames().size();
    }
    CAudioWorker::setSleeperForTesting(nullptr);
    state.counters["connections"] = static_cast<double>(manager->getAudioSwitchConn()->getConnIDs().size());
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["sends"] =
        static_cast<double>(sinks.frames.frames - framesBefore) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_AudioSceneApply)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
