/*
 * Brings switched-off input ports back once their signal matches their EDID or the settle time is
 * over. A caller takes a generation from hold, switches the port off and passes the generation to
 * start, which either releases the port at once or files a wait that poll checks on each tick. One
 * mutex guards the waits, the generations and the clock. A request whose generation is no longer
 * the port's newest ends in start or release without effect.
 */
#include "module/subBoard/IO/input/CInputSignalSettle.h"

#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/upload/CInputUploads.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "runtime/timer/CTimer1s.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace {
// What a screen needs again once one of its inputs is back: input video, gamut and output HDR.
constexpr EFpgaParam kParamInputVideo = static_cast<EFpgaParam>(20);
constexpr EFpgaParam kParamGamut = static_cast<EFpgaParam>(24);
constexpr EFpgaParam kParamOutputHdr = static_cast<EFpgaParam>(25);

template <class T>
std::shared_ptr<IDataToHost> pushFor(const char* className, const SBoard& card)
{
    auto answer = std::make_shared<T>(className);
    answer->setSubBoards({card});
    return answer;
}
}  // namespace

CInputSignalSettle* CInputSignalSettle::getInstance()
{
    // Lives as long as the process: the tick may still call it while statics go away at exit.
    static CInputSignalSettle* const instance = new CInputSignalSettle();
    return instance;
}

CInputSignalSettle::CInputSignalSettle()
{
    CTimer1s::getInstance()->AttachReceiver(this, ExecutionPriority_Normal);
}

CInputSignalSettle::~CInputSignalSettle() = default;

CInputSignalSettle::Clock::time_point CInputSignalSettle::now() const
{
    // Called with m_mutex held, since setClockForTesting may replace m_now from another thread.
    return m_now ? m_now() : Clock::now();
}

void CInputSignalSettle::setClockForTesting(std::function<Clock::time_point()> clock)
{
    std::lock_guard lock(m_mutex);
    m_now = std::move(clock);
    m_waits.clear();
}

uint64_t CInputSignalSettle::hold(CVideoSource* source)
{
    std::lock_guard lock(m_mutex);
    m_waits.erase(source);
    // A port not seen before starts from 0, so its first hold returns 1 and the next 2. That
    // leaves 0 free for generationOf to mean that no hold has come yet.
    return ++m_generations[source];
}

CInputSignalSettle::SRelease CInputSignalSettle::workModeRelease(const SBoard& card)
{
    SRelease release;
    release.params = {kParamInputVideo, kParamGamut, kParamOutputHdr};
    // The lambda holds its own copy of the card, because it may run seconds later, when the
    // caller's reference is no longer valid.
    release.pushes = [card] {
        return IDataToHost::PushList{
            pushFor<CUpload0002>("CUpload0002", card), pushFor<CUpload0003>("CUpload0003", card),
            pushFor<CUpload0004>("CUpload0004", card), pushFor<CUpload0027>("CUpload0027", card)};
    };
    return release;
}

void CInputSignalSettle::start(CVideoSource* source, uint64_t generation,
                               std::vector<std::shared_ptr<COutputGroup>> screens, const SBoard& card,
                               SRelease onRelease)
{
    if (source == nullptr) {
        return;
    }
    SWait wait;
    {
        std::lock_guard lock(m_mutex);
        // A newer hold may have come between the caller's hold and this call: with 1 in hand and 2
        // stored, the request ends here and files no wait.
        if (m_generations[source] != generation) {
            return;
        }
        wait.generation = generation;
        wait.started = now();
        wait.screens = std::move(screens);
        wait.card = card;
        wait.release = std::move(onRelease);
        if (!settled(*source)) {
            m_waits[source] = std::move(wait);
            return;
        }
    }
    // Reached only when the signal already matches. It has to stay outside the block above,
    // because release locks the same non-recursive mutex.
    release(source, wait);
}

void CInputSignalSettle::poll()
{
    std::vector<std::pair<CVideoSource*, SWait>> done;
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point current = now();
        for (auto it = m_waits.begin(); it != m_waits.end();) {
            if (current - it->second.started >= kSettleTime || settled(*it->first)) {
                // The wait is moved out before its map entry is erased, and the iterator erase
                // returns keeps the loop valid.
                done.emplace_back(it->first, std::move(it->second));
                it = m_waits.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: the sends and pushes may take locks of the device model.
    for (const auto& [source, wait] : done) {
        release(source, wait);
    }
}

void CInputSignalSettle::Timer1SEvent()
{
    // Exceptions end here, so a failing send or push cannot escape into the timer that calls this.
    try {
        poll();
    } catch (const std::exception& e) {
        spdlog::error("CInputSignalSettle::Timer1SEvent {}", e.what());
    } catch (...) {
        spdlog::error("CInputSignalSettle::Timer1SEvent unknown exception");
    }
}

std::size_t CInputSignalSettle::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_waits.size();
}

uint64_t CInputSignalSettle::generationOf(const CVideoSource* source) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_generations.find(source);
    return found != m_generations.end() ? found->second : 0;
}

bool CInputSignalSettle::settled(const CVideoSource& source)
{
    const tagSVibEachSignalInfo signal = source.GetSignalInfo();
    const tagSVibVideoEDID edid = source.getVideoEDID();
    // Width and height must both be equal: 1920x1080 against an EDID of 1920x1200 keeps the port
    // waiting.
    return signal.width == edid.width && signal.height == edid.height;
}

void CInputSignalSettle::release(CVideoSource* source, const SWait& wait)
{
    {
        // Switched on under the lock that `hold` takes: a newer change, which switches the port
        // off after its hold, can never be undone by an older wait.
        std::lock_guard lock(m_mutex);
        // Compared again because poll and start have let go of the lock before calling this, and a
        // hold may have come in between.
        if (m_generations[source] != wait.generation) {
            return;
        }
        if (CInputPortSimulator* port = source->getInputPortSimulator()) {
            port->setPortEnable(true);
        }
    }
    spdlog::info("CInputSignalSettle port back on, slot:{}, board:{}, generation:{}", wait.card.slot,
                 static_cast<int>(wait.card.type), wait.generation);
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    // The port is already on at this point, so a missing helper or engine skips only the
    // parameters; the pushes below still go out.
    if (CArmToFpgaFrame* engine = hub != nullptr ? hub->getArmToFpgaFrame() : nullptr) {
        std::set<EFpgaParam> params = wait.release.params;
        engine->SetParamToFpga(params, wait.screens, false);
    }
    // Calling an empty std::function would throw, so a release without pushes stops short of it.
    if (wait.release.pushes) {
        IDataToHost::pushSharedPtrToHost(wait.release.pushes(), UploadMethod_Active);
    }
}
