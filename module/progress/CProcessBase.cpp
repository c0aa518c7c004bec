#include "module/progress/CProcessBase.h"

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/CBasicData.h"
#include "module/og/osd/CUpload008a.h"
#include "module/progress/CUpload0078.h"
#include "runtime/thread/CSleepSeam.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

namespace {

constexpr unsigned kFullProgress = 6000;
constexpr unsigned kCopySecondsLimit = 300;
constexpr unsigned kTailSeconds = 200;
constexpr unsigned kTailStep = 20;
constexpr uint8_t kRunning = 255;

CSleepSeam g_sleep;

void sleepOneSecond()
{
    g_sleep(std::chrono::seconds(1));
}

uint16_t progressOf(unsigned value)
{
    return static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
}

}  // namespace

void CProcessBase::setSleepForTesting(Sleep sleep)
{
    g_sleep.set(std::move(sleep));
}

void CProcessBase::setImportStatus(CBasicData& basic, uint16_t rounds)
{
    const unsigned steps = rounds == 0 ? 1 : rounds;
    const unsigned step = kFullProgress / steps;
    const auto push = [this] {
        auto answer = std::make_shared<CUpload0078>("CUpload0078");
        answer->setCmdIDAndInterface(m_cmdId, m_interface);
        IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
    };

    unsigned copySeconds = 0;
    while (!m_copyFinished) {
        if (m_processFinished) {
            return;
        }
        sleepOneSecond();
        if (m_copyFinished) {
            break;
        }
        if (++copySeconds > kCopySecondsLimit) {
            spdlog::error("copy background file failed");
            return;
        }
        basic.setCopyStatusAndProcess(kRunning, progressOf(step * copySeconds));
        basic.setImportStatusAndProcess(kRunning, 0);
        push();
    }

    unsigned counted = 0;
    while (counted < steps) {
        if (m_processFinished) {
            return;
        }
        sleepOneSecond();
        ++counted;
        basic.setImportStatusAndProcess(kRunning, progressOf(step * counted));
        push();
    }
    for (unsigned second = 1; second <= kTailSeconds; ++second) {
        if (m_processFinished) {
            return;
        }
        sleepOneSecond();
        basic.setImportStatusAndProcess(kRunning, progressOf(step * counted + kTailStep * second));
        push();
    }
}

void CProcessBase::activeProgressInfo(EDeviceWorkStatus status, SScreenGroupId screen)
{
    auto answer = std::make_shared<CUpload008a>("CUpload008a");
    answer->setCmdIDAndInterface(m_cmdId, m_interface);
    answer->setUploadParam(screen, status);
    IDataToHost::pushSharedPtrToHost({answer}, UploadMethod_Active);
}
