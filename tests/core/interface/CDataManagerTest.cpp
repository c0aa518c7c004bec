/*
 * Checks the data manager in both directions. Input frames are dispatched to a parser by channel
 * type, and those without one are logged and dropped. Output frames are numbered from a shared
 * static counter and passed to the output manager, which the data manager obtains through a
 * callable given at construction. A fake environment records what was sent; sending may finish
 * after setOutputFrame returns, so tests wait for it before looking.
 */
#include "core/interface/CDataManager.h"
#include "core/output/COutputBaseFrame.h"
#include "core/output/OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace outputtest;

namespace {

using EInputParser = CDataManager::EInputParser;

// Member order matters: the output manager uses the environment, and the data manager's callable
// returns the output manager. Destruction runs in reverse, so the data manager goes first and the
// log capture last.
class DataManagerOutputTest : public ::testing::Test {
protected:
    LogCapture logs;
    FakeOutputEnvironment environment;
    TestOutputManager outputManager{environment};
    CDataManager dataManager{[this] { return &outputManager; }};
};

}  // namespace

TEST(CDataManager, InputDispatchTable)
{
    // Values tested below but absent from this map must yield None, including numbers outside the
    // channel range such as -1 and 255.
    const std::map<int, EInputParser> parsers = {
        {1, EInputParser::Hta},  {2, EInputParser::Hta}, {3, EInputParser::Hta}, {4, EInputParser::Hta},
        {13, EInputParser::Hta}, {0, EInputParser::Fta}, {5, EInputParser::Fta}, {15, EInputParser::ArmToRK},
    };
    for (int value : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 255}) {
        auto it = parsers.find(value);
        const EInputParser expected = it == parsers.end() ? EInputParser::None : it->second;
        EXPECT_EQ(CDataManager::inputParserOf(static_cast<EFrameChannelType>(value)), expected) << value;
    }
}

TEST(CDataManager, FramesWithoutParserAreLoggedAndDropped)
{
    LogCapture logs;
    CDataManager dataManager([]() -> COutputManager* { return nullptr; });
    const std::string assertLine = "ASSERT_PRINTF:  core/interface/DataManager:";

    // Raised by one before each comparison, so each dropped frame must add exactly one line: 11
    // channel values and the null frame make 12. The return value is 0 even for a dropped frame.
    std::size_t asserted = 0;
    for (int value : {-1, 6, 7, 8, 9, 10, 11, 12, 14, 16, 255}) {
        EXPECT_EQ(dataManager.setInputFrame(makeWrapper(static_cast<EFrameChannelType>(value))), 0) << value;
        EXPECT_EQ(logs.count(spdlog::level::err, assertLine), ++asserted) << value;
    }
    EXPECT_EQ(dataManager.setInputFrame(nullptr), 0);
    EXPECT_EQ(logs.count(spdlog::level::err, assertLine), ++asserted);

    // Channels of the FPGA answer and RK parsers reach a parser.
    for (auto channel : {FrameChannelType_FTA_SPI, FrameChannelType_FTA_LAN, FrameChannelType_IIC7}) {
        EXPECT_EQ(dataManager.setInputFrame(makeWrapper(channel)), 0);
    }
    EXPECT_EQ(logs.count(spdlog::level::err, assertLine), asserted);
}

TEST(CDataManager, TimeStampCountsMicrosecondsFromConstruction)
{
    const auto beforeConstruction = std::chrono::steady_clock::now();
    CDataManager dataManager([]() -> COutputManager* { return nullptr; });
    const auto afterConstruction = std::chrono::steady_clock::now();
    const auto micros = [](auto duration) {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
    };

    uint64_t previous = dataManager.getTimeStamp();
    // Upper bound: the clock's origin cannot be earlier than beforeConstruction, and this second
    // clock read comes after the stamp was taken.
    EXPECT_LE(previous, micros(std::chrono::steady_clock::now() - beforeConstruction));
    for (int i = 0; i < 1000; ++i) {
        const auto beforeRead = std::chrono::steady_clock::now();
        const uint64_t now = dataManager.getTimeStamp();
        EXPECT_GE(now, previous);
        // Lower bound: the origin is no later than afterConstruction, and beforeRead precedes the
        // stamp. Both sides are cut to whole microseconds, which keeps their order.
        EXPECT_GE(now, micros(beforeRead - afterConstruction));
        previous = now;
    }
}

TEST_F(DataManagerOutputTest, OutputFramesAreStampedInHandOverOrder)
{
    // The counter is static and outlives the fixture, so it is set to a known value. The next
    // frame gets 41 itself: the batch takes 41 to 43 and the single frame 44.
    TestOutputManager::frameSquence = 41;
    FrameWrapperList batch = {makeWrapper(FrameChannelType_ATH_LAN), makeWrapper(FrameChannelType_ATH_LAN),
                              makeWrapper(FrameChannelType_ATH_LAN)};
    dataManager.setOutputFrame(std::make_shared<COutputSerialFrame>(batch));
    auto single = makeWrapper(FrameChannelType_ATH_LAN);
    dataManager.setOutputFrame(single);

    std::vector<uint64_t> numbers;
    for (const auto& wrapper : batch) {
        numbers.push_back(wrapper->timeStamp);
    }
    EXPECT_EQ(numbers, (std::vector<uint64_t>{41, 42, 43}));
    EXPECT_EQ(single->timeStamp, 44u);
    // The numbers are already in place when setOutputFrame returns, but the record of sent frames
    // needs this wait.
    ASSERT_TRUE(environment.waitForSent(4));
    EXPECT_EQ(environment.sent().back().wrapper, single);
}

TEST_F(DataManagerOutputTest, ConcurrentProducersGetUniqueConsecutiveNumbers)
{
    constexpr int kProducers = 4;
    constexpr int kFrames = 100;
    const uint64_t first = TestOutputManager::frameSquence;
    // Sized before the threads start, so each producer appends only to its own inner vector and
    // the outer one never reallocates. The vectors are read again only after the joins.
    std::vector<std::vector<std::shared_ptr<SFrameWrapper>>> produced(kProducers);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([this, &produced, p] {
            for (int i = 0; i < kFrames; ++i) {
                auto wrapper = makeWrapper(FrameChannelType_ATH_LAN);
                produced[p].push_back(wrapper);
                dataManager.setOutputFrame(wrapper);
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(environment.waitForSent(kProducers * kFrames));

    std::vector<uint64_t> all;
    for (const auto& own : produced) {
        // Each producer's frames are numbered in the order it handed them over.
        for (std::size_t i = 1; i < own.size(); ++i) {
            EXPECT_LT(own[i - 1]->timeStamp, own[i]->timeStamp);
        }
        for (const auto& wrapper : own) {
            all.push_back(wrapper->timeStamp);
        }
    }
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Comparing the sorted numbers with a running count rules out both duplicates and gaps:
        // starting at 45, the 400 frames must cover 45 to 444.
        ASSERT_EQ(all[i], first + i);
    }
}

TEST(CDataManager, OutputWithoutOutputManagerIsDropped)
{
    LogCapture logs;
    CDataManager dataManager([]() -> COutputManager* { return nullptr; });
    dataManager.setOutputFrame(makeWrapper(FrameChannelType_ATH_LAN));
    EXPECT_EQ(logs.count(spdlog::level::warn, "no output manager, frame dropped"), 1u);
}
