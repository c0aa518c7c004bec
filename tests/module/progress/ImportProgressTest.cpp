// The import progress thread of a long operation, driven second by second by an injected sleep:
// what it stores and pushes while the copy runs, after it, and when the operation ends early.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect008a.h"
#include "module/progress/CProcessBase.h"
#include "support/CapturedPushes.h"
#include "tests/core/parser/HostFrameTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Drives the progress loop of a CProcessBase on the test's own thread and checks the statuses it
// pushes. A sleep hook replaces each real second: it counts and then calls atSecond, where a test
// ends the copy or the whole operation at a chosen moment. The loop runs through a copy phase, one
// step for each expected second of import, and a slow tail until the operation is finished or time
// runs out. The status is kept in the shared device data, so the fixture resets it before and
// after each test.
class Operation : public CProcessBase {
public:
    Operation() : CProcessBase(0x1234, stamp(), nullptr) {}
    // The tests call the loop directly, so the operation itself has nothing to do.
    void updateProcessInfo() override {}
    // Ends the copy phase only; the import steps and the tail still follow.
    void copied() { m_copyFinished = true; }
    // Ends the loop in whichever phase it is, the copy phase included.
    void finished() { m_processFinished = true; }

    // Static because the base constructor needs the value before this object is built.
    static tagSInterface stamp()
    {
        tagSInterface from;
        from.handle = 7;
        from.source = 3;
        return from;
    }
};

// One pushed 0x0078: the copy and import progress it reported.
struct SStep {
    uint16_t copy;
    uint8_t importStatus;
    uint16_t import;
    bool operator==(const SStep& o) const
    {
        return copy == o.copy && importStatus == o.importStatus && import == o.import;
    }
};

class ImportProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        basic()->resetImportExportStatus();
        // The hook holds a pointer to the fixture, so TearDown must remove it before the fixture
        // is destroyed.
        CProcessBase::setSleepForTesting([this](std::chrono::milliseconds) {
            // Counted before the call, so the first sleep is second 1.
            ++seconds;
            if (atSecond) {
                atSecond(seconds);
            }
        });
    }
    void TearDown() override
    {
        CProcessBase::setSleepForTesting({});
        basic()->resetImportExportStatus();
    }
    static CBasicData* basic() { return CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData(); }

    std::vector<SStep> steps(const CapturedPushes& pushes) const
    {
        std::vector<SStep> all;
        for (const auto& call : pushes.objects()) {
            EXPECT_EQ(call.size(), 1u);
            auto answer = std::dynamic_pointer_cast<CUpload0078>(call.at(0));
            EXPECT_NE(answer, nullptr);
            // The function returns a value, so a fatal ASSERT is not possible here; skipping the
            // entry avoids using a null pointer.
            if (answer == nullptr) {
                continue;
            }
            EXPECT_EQ(answer->getCmdID(), 0x1234);
            EXPECT_EQ(answer->getInterface().handle, 7);
            all.push_back({answer->getStatus().copyProgress, answer->getStatus().importStatus,
                           answer->getStatus().importProgress});
        }
        return all;
    }

    unsigned seconds = 0;
    // Left empty, the seconds are only counted. It runs inside the sleep, after that second's
    // push, so an event at second 2 still leaves two pushes.
    std::function<void(unsigned)> atSecond;
    Operation operation;
};

TEST_F(ImportProgress, CopyThenImportStepsThenTheTailUntilFinished)
{
    CapturedPushes pushes;
    // Two seconds of copying; the copy ends during the second sleep, the operation during the
    // tail's second second.
    atSecond = [this](unsigned second) {
        if (second == 2) {
            operation.copied();
        }
        // Two seconds of copy, five of import and two of tail: second 9, the total checked below.
        if (second == 2 + 5 + 2) {
            operation.finished();
        }
    };
    operation.setImportStatus(*basic(), 5);

    // With five expected seconds a step is 6000 / 5 = 1200, for the copy as well as the import.
    // Copy progress then stays at 2400, and the tail adds 20 a second. The import status stays 255
    // throughout, as the loop reports progress and not a result.
    const std::vector<SStep> expected = {
        {1200, 255, 0},    {2400, 255, 0},                                                              // copy
        {2400, 255, 1200}, {2400, 255, 2400}, {2400, 255, 3600}, {2400, 255, 4800}, {2400, 255, 6000},  // import
        {2400, 255, 6020}, {2400, 255, 6040},                                                           // tail
    };
    EXPECT_EQ(steps(pushes), expected);
    EXPECT_EQ(seconds, 9u);
}

TEST_F(ImportProgress, ProgressSeriesOfTheExpectedSeconds)
{
    struct SCase {
        const char* name;
        uint16_t seconds;
        unsigned finishAt;
        uint16_t lastImportPhase;
        uint16_t last;
        size_t pushes;
    };
    // For seven seconds the division drops its remainder: 6000 / 7 is 857, and 7 * 857 = 5999.
    // Then 200 tail steps of 20 give 9999, so the loop itself does not reach 10000. Its finishAt
    // of 1000 is never reached, since the loop stops after 207 seconds.
    const std::vector<SCase> cases = {
        // No import phase: 20 a second from the start.
        {"no seconds", 0, 3, 0, 60, 3},
        // 857 a second: the import phase ends at 5999, the tail at 9999 at most.
        {"seven seconds", 7, 1000, 5999, 9999, 7 + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new operation for each case, because the finished flag of the one before would end the
        // loop at once.
        Operation op;
        // Set before the start, so there is no copy phase and the first push already belongs to
        // the import or the tail.
        op.copied();
        seconds = 0;
        CapturedPushes pushes;
        atSecond = [&](unsigned s) {
            if (s == c.finishAt) {
                op.finished();
            }
        };
        op.setImportStatus(*basic(), c.seconds);
        const std::vector<SStep> all = steps(pushes);
        ASSERT_EQ(all.size(), c.pushes);
        if (c.seconds > 0) {
            // One push a second, so index 6 is the last import step of the seven-second case.
            EXPECT_EQ(all[c.seconds - 1].import, c.lastImportPhase);
        } else {
            EXPECT_EQ(all.front().import, 20);
        }
        EXPECT_EQ(all.back().import, c.last);
    }
}

TEST_F(ImportProgress, EndsEarlyOrGivesUp)
{
    struct SCase {
        const char* name;
        bool finishedBefore;
        // Gets the case's own operation, which does not exist yet when the table is built.
        std::function<void(Operation&, unsigned)> event;
        unsigned seconds;
        size_t pushes;
    };
    const std::vector<SCase> cases = {
        // A failed import ends the copy phase at once, not after five minutes.
        {"finished while copying", false,
         [](Operation& op, unsigned s) {
             if (s == 2) {
                 op.finished();
             }
         },
         2, 2},
        {"finished before it started", true, [](Operation&, unsigned) {}, 0, 0},
        // A copy that never ends gives up at its 301st second, after 300 pushes.
        {"copy never ends", false, [](Operation&, unsigned) {}, 300, 300},
        // The tail lasts at most 200 seconds.
        {"never finished", false,
         [](Operation& op, unsigned s) {
             if (s == 1) {
                 op.copied();
             }
         },
         1 + 1 + 200, 1 + 1 + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Operation op;
        seconds = 0;
        CapturedPushes pushes;
        if (c.finishedBefore) {
            // Set before the loop starts: it must return without a single push or sleep.
            op.finished();
        }
        atSecond = [&](unsigned s) { c.event(op, s); };
        hostframe_test::LogCapture log;
        // One expected second gives a single import step. The last case therefore adds up to one
        // second of copy, one of import and 200 of tail.
        op.setImportStatus(*basic(), 1);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(pushes.objects().size(), c.pushes);
        // The error is logged only when the copy runs out of time; an operation that finishes
        // during the copy is not reported as one.
        EXPECT_EQ(log.count(spdlog::level::err, "copy background file failed"),
                  std::string(c.name) == "copy never ends" ? 1u : 0u);
    }
}

TEST_F(ImportProgress, WorkStatusPushCarriesTheScreenAndTheRequester)
{
    CapturedPushes pushes;
    // One call makes one push. Work status and screen come from the arguments, command id and
    // requester from the operation's constructor.
    operation.activeProgressInfo(DeviceWorkStatus_OsdEvent, SScreenGroupId(3));
    ASSERT_EQ(pushes.objects().size(), 1u);
    auto answer = std::dynamic_pointer_cast<CUpload008a>(pushes.objects()[0].at(0));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->getStatus(), DeviceWorkStatus_OsdEvent);
    EXPECT_EQ(answer->getScreen().getValue(), 3);
    EXPECT_EQ(answer->getCmdID(), 0x1234);
    EXPECT_EQ(answer->getInterface().source, 3);
    EXPECT_EQ(pushes.methods(), std::vector<EUploadMethod>{UploadMethod_Active});
}

}  // namespace
