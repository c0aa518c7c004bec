#pragma once

#include "core/interface/IDataToHost.h"
#include "core/interface/SBoardHotPlug.h"
#include "runtime/timer/ITimer1SEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class COutputGroup;
class CVideoSource;
enum EFpgaParam : uint16_t;

// Brings input ports back after they were switched off for a new EDID (a
// host's EDID, or the HDBaseT work mode changing their signal class): a port
// comes back on once its signal shows the resolution of its new EDID, or when
// its settle time has passed whatever the signal says. Then the screens that
// show it get the parameters the change asks for again and the hosts the
// port's input answers.
//
// Waiting runs on the one-second tick, not on a thread per port. One wait per
// port: a newer request for a port replaces the older one (its generation
// moves on), so only the newest brings the port back.
class CInputSignalSettle : public ITimer1SEvent {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSettleTime{15};

    // What a port coming back sends: the parameter kinds for the screens that show it, and the
    // answers pushed to the hosts (made when the port comes back).
    struct SRelease {
        std::set<EFpgaParam> params;
        std::function<IDataToHost::PushList()> pushes;
    };

    static CInputSignalSettle* getInstance();
    // The release of a work-mode change: input video, gamut and output HDR, and the card's
    // signal, clip, EDID and clip-name answers.
    static SRelease workModeRelease(const SBoard& card);

    // Called before a card switches the port of `source` off: any older wait of the port is
    // dropped and can no longer bring it back. The generation for `start`.
    uint64_t hold(CVideoSource* source);
    // Starts the wait of the port of `source` (ports live as long as the process) for the
    // generation `hold` gave; nothing when a newer hold came since. The port is looked at once
    // at once; a match brings it back before this returns.
    void start(CVideoSource* source, uint64_t generation, std::vector<std::shared_ptr<COutputGroup>> screens,
               const SBoard& card, SRelease onRelease);
    // Looks at every waiting port once; called by the one-second tick.
    void poll();
    void Timer1SEvent() override;

    // Ports still waiting.
    std::size_t pending() const;
    // The generation of the newest wait of a port; 0 before its first.
    uint64_t generationOf(const CVideoSource* source) const;

    // Replaces the clock (null restores the steady clock) and drops every wait.
    void setClockForTesting(std::function<Clock::time_point()> now);

private:
    CInputSignalSettle();
    ~CInputSignalSettle() override;

    struct SWait {
        uint64_t generation = 0;
        Clock::time_point started;
        std::vector<std::shared_ptr<COutputGroup>> screens;
        SBoard card;
        SRelease release;
    };

    Clock::time_point now() const;
    static bool settled(const CVideoSource& source);
    // Switches the port on, sends the screens their input parameters and pushes the input
    // answers; nothing when the wait is no longer the port's newest.
    void release(CVideoSource* source, const SWait& wait);

    mutable std::mutex m_mutex;
    std::map<CVideoSource*, SWait> m_waits;
    std::map<const CVideoSource*, uint64_t> m_generations;
    std::function<Clock::time_point()> m_now;
};
