// The import progress thread of a long operation, driven second by second by an injected sleep:
// what it stores and pushes while the copy runs, after it, and when the operation ends early.
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/osd/CUpload008a.h"
#include "module/progress/CProcessBase.h"
#include "module/progress/CUpload0078.h"
#include "support/CapturedPushes.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

class Operation : public CProcessBase {
public:
    Operation() : CProcessBase(0x1234, stamp(), nullptr) {}
    void updateProcessInfo() override {}
    void copied() { m_copyFinished = true; }
    void finished() { m_processFinished = true; }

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
        CProcessBase::setSleepForTesting([this](std::chrono::milliseconds) {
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
    std::function<void(unsigned)> atSecond;
    Operation operation;
};

TEST_F(ImportProgress, CopyThenImportStepsThenTheTailUntilFinished)
{
    CapturedPushes pushes;
    // Two seconds of copying, the copy ends during the third; the operation ends during the
    // import's fourth second of the tail.
    atSecond = [this](unsigned second) {
        if (second == 3) {
            operation.copied();
        }
        if (second == 3 + 5 + 2) {
            operation.finished();
        }
    };
    operation.setImportStatus(*basic(), 5);

    const std::vector<SStep> expected = {
        {1200, 255, 0},    {2400, 255, 0},                                                              // copy
        {2400, 255, 1200}, {2400, 255, 2400}, {2400, 255, 3600}, {2400, 255, 4800}, {2400, 255, 6000},  // import
        {2400, 255, 6020}, {2400, 255, 6040},                                                           // tail
    };
    EXPECT_EQ(steps(pushes), expected);
    EXPECT_EQ(seconds, 10u);
}

TEST_F(ImportProgress, EndsEarlyOrGivesUp)
{
    struct SCase {
        const char* name;
        bool finishedBefore;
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
        // A copy that never ends gives up after 300 seconds of copy progress.
        {"copy never ends", false, [](Operation&, unsigned) {}, 301, 300},
        // The tail lasts at most 200 seconds.
        {"never finished", false,
         [](Operation& op, unsigned s) {
             if (s == 1) {
                 op.copied();
             }
         },
         1 + 1 + 200, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Operation op;
        seconds = 0;
        CapturedPushes pushes;
        if (c.finishedBefore) {
            op.finished();
        }
        atSecond = [&](unsigned s) { c.event(op, s); };
        op.setImportStatus(*basic(), 1);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(pushes.objects().size(), c.pushes);
    }
}

TEST_F(ImportProgress, WorkStatusPushCarriesTheScreenAndTheRequester)
{
    CapturedPushes pushes;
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
