#pragma once

// STAND-IN until the main board lands: the main board as a card of the device
// model, with the values the device queries read (0 until the main board
// reports them). Replaced in place by the class of the same name.

#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/CSubBoardSimulator.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct tagSSetFrontPanelVersionInfo;

class CMainBoardSimulator : public CSubBoardSimulator {
public:
    using CSubBoardSimulator::CSubBoardSimulator;

    // STAND-IN until the main board lands: a version notice for its chips changes nothing.
    bool setVersionNotify(const tagSSetFrontPanelVersionInfo& /*notice*/) { return false; }

    int GetOutputType() const { return m_outputType; }
    void SetOutputType(int type) { m_outputType = type; }
    uint8_t getMaxLayerCnt() const { return m_maxLayerCnt; }
    void setMaxLayerCnt(uint8_t count) { m_maxLayerCnt = count; }
    // The SoC temperature; not read until the main board lands.
    static uint16_t GetRkChipTemperature() { return 0; }
    // STAND-IN until the main board lands: the levels of the main board's three revision GPIO
    // inputs (155, 153, 151). Empty unless a test sets them, so nothing that depends on the
    // revision runs.
    static std::vector<uint8_t> getNowGPIO()
    {
        std::lock_guard<std::mutex> lock(revisionMutex());
        return revisionLevels();
    }
    static void setNowGPIOForTesting(std::vector<uint8_t> levels)
    {
        std::lock_guard<std::mutex> lock(revisionMutex());
        revisionLevels() = std::move(levels);
    }
    // Asks the ARM chip of the main board for its information; nothing until the main board lands.
    void detectArmChipInfo() {}

    // STAND-IN (HDMI-receiver frame) until the main board's HDMI receiver lands: the 168-byte
    // video record its driver keeps of what the receiver measured; zeros until then.
    static constexpr std::size_t kReceiverRecordSize = 168;
    using ReceiverRecord = std::array<uint8_t, kReceiverRecordSize>;
    ReceiverRecord getReceiverVideoInfo() const
    {
        std::lock_guard<std::mutex> lock(m_receiverMutex);
        return m_receiverRecord;
    }
    void setReceiverVideoInfoForTesting(const ReceiverRecord& record)
    {
        std::lock_guard<std::mutex> lock(m_receiverMutex);
        m_receiverRecord = record;
    }

private:
    static std::mutex& revisionMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<uint8_t>& revisionLevels()
    {
        static std::vector<uint8_t> levels;
        return levels;
    }

    mutable std::mutex m_receiverMutex;
    ReceiverRecord m_receiverRecord{};
    std::atomic<int> m_outputType{0};
    std::atomic<uint8_t> m_maxLayerCnt{0};
};

static CSubBoardFactory::Register<CMainBoardSimulator> registerCMainBoardSimulator0(Board_Main, BoardSet_Main);
