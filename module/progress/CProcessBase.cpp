/*
 * Feeds the requesting host with progress while a long operation runs: figures are stored in the
 * device's basic data, then an answer with the requester's command id and interface is pushed. The
 * import loop is meant for a thread beside the operation and learns from two atomic flags when the
 * copy and the whole work are done.
 */
#include "module/progress/CProcessBase.h"

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/progress/CDetect0078.h"
#include "module/progress/CDetect008a.h"
#include "runtime/thread/CSleepSeam.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

namespace {

constexpr unsigned kFullProgress = 6000;
constexpr unsigned kCopyGiveUp = 301;
constexpr unsigned kTailSeconds = 200;
constexpr unsigned kTailStep = 20;
constexpr uint8_t kRunning = 255;

CSleepSeam g_sleep;

// Progress figures are 16-bit, so larger values stop at 65535 instead of wrapping: with 10 seconds
// the step is 600, and copy second 110 would give 66000.
uint16_t progressOf(unsigned value)
{
    return static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
}

}  // namespace

void CProcessBase::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

void CProcessBase::sleepSeconds(unsigned seconds)
{
    g_sleep(std::chrono::seconds(seconds));
}

void CProcessBase::setImportStatus(CBasicData& basic, uint16_t seconds)
{
    // Integer division drops the remainder: 900 seconds give step 6, so the import part ends at
    // 5400. Zero seconds is caught here, skips the loop below and goes straight to the tail.
    const unsigned step = seconds == 0 ? 0 : kFullProgress / seconds;
    const auto push = [this] {
        auto answer = std::make_shared<CUpload0078>("CUpload0078");
        answer->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    };

    unsigned copyCount = 0;
    unsigned importCount = 0;
    while (importCount < seconds) {
        if (!m_copyFinished) {
            // An operation that failed during its copy never marks the copy done: without this
            // check its join would wait out the whole five minutes of copy progress.
            if (m_processFinished) {
                return;
            }
            ++copyCount;
            basic.setCopyStatusAndProcess(kRunning, progressOf(step * copyCount));
            basic.setImportStatusAndProcess(kRunning, 0);
            if (copyCount >= kCopyGiveUp) {
                spdlog::error("copy background file failed");
                return;
            }
            spdlog::info("importBackUpFile CProcessBase::setImportStatus copyTime{}", copyCount);
            push();
        } else {
            if (m_processFinished) {
                return;
            }
            ++importCount;
            spdlog::info("importBackUpFile CProcessBase::setImportStatus importTime{}", importCount);
            basic.setImportStatusAndProcess(kRunning, progressOf(step * importCount));
            push();
        }
        sleepSeconds(1);
    }

    const unsigned base = step * importCount;
    for (unsigned n = 1; n <= kTailSeconds; ++n) {
        sleepSeconds(1);
        basic.setImportStatusAndProcess(kRunning, progressOf(base + kTailStep * n));
        push();
        // The flag is read after the push, so one more running figure can still leave once the
        // work has ended; a final status stored before this thread is joined could be overwritten.
        if (m_processFinished) {
            return;
        }
    }
}

void CProcessBase::activeProgressInfo(EDeviceWorkStatus status, SScreenGroupId screen)
{
    auto answer = std::make_shared<CUpload008a>("CUpload008a");
    answer->setCmdIDAndInterface(m_cmdId, m_interface);
    answer->setUploadParam(screen, status);
    IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
}
