// Answer 0x01B0: the back-board status word and the local clock read when the answer is written.
#include "core/interface/CObjectFactory.h"
#include "module/base/detectAnswer/CDetect01b0.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using Bytes = std::vector<uint8_t>;

namespace {

// Runs the named answer into a zeroed buffer of 64 bytes, more than the 39 it needs, and cuts the
// buffer to the reported length. The pointer is withdrawn before the buffer leaves the function.
Bytes answerOf(const std::string& name)
{
    auto detect = CObjectFactory::createSharedPtrObject<CAbsDetect>(name);
    EXPECT_NE(detect, nullptr) << name;
    if (!detect) {
        return {};
    }
    Bytes buffer(64, 0);
    detect->setAnswerData(buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(detect->doDetect());
    detect->setAnswerData(nullptr, 0);
    return buffer;
}

// Reports the change through the hot-plug entry of the simulator, so the status word is tested
// along with the handling that updates it.
void backBoard(ESubBoardChangeFlag change)
{
    Message::tagSBoardHotPlug message;
    message[SBoard{20, Board_Back}] = Message::SBoardHotPlugChange{{change}, BoardSet_Back};
    CDeviceSimulator::getInstance()->onBoardHotPlug(message);
}

}  // namespace

TEST(DateTimeAnswer, BothTwinsWriteTheClockAndTheBackBoardWordOfTheMomentTheyAreWritten)
{
    // Held in an optional so that the test can end the override itself before the last tzset(),
    // which reads TZ again.
    std::optional<ScopedEnv> zone(std::in_place, "TZ", std::string("UTC"));
    tzset();
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    // The 999 milliseconds must be cut off: the answer shows second 5, not 6.
    const auto instant = std::chrono::system_clock::from_time_t(timegm(&when)) + std::chrono::milliseconds(999);
    CDetect01b0::setClock([instant] { return instant; });

    struct Case {
        const char* what;
        ESubBoardChangeFlag change;
        Bytes word;
    };
    // Plugging in comes second, so the bit that pulling out has set must be cleared again.
    const Case cases[] = {
        {"pulled out", SubBoardChange_PullOut, {0x00, 0x02}},
        {"plugged in", SubBoardChange_StartDone, {0x00, 0x00}},
    };
    for (const char* name : {"CDetect01b0", "CUpload01b0"}) {
        for (const Case& c : cases) {
            backBoard(c.change);
            const Bytes answer = answerOf(name);
            ASSERT_EQ(answer.size(), 39u) << name;
            EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), (Bytes{0xAB, 0xAB, 0xAB, 0xAB, 0xB0, 0x01, 39, 0}));
            EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 10), c.word) << name << " " << c.what;
            // The year goes low byte first: 2026 is 0x07EA.
            EXPECT_EQ(Bytes(answer.begin() + 16, answer.begin() + 23),
                      (Bytes{0xEA, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05}))
                << name;
            EXPECT_EQ(Bytes(answer.begin() + 23, answer.end()), Bytes(16, 0)) << name;
        }
    }
    CDetect01b0::setClock(nullptr);
    zone.reset();
    tzset();
}
