#pragma once

#include "core/parser/CAbstractParser.h"
#include "runtime/timer/CTimerThread.h"

#include <atomic>
#include <memory>
#include <mutex>

struct SFrameWrapper;

// Parser of the FPGAs' answer frames (SPI and raw Ethernet): finds the
// handler of each frame by its command byte and runs it. It also watches the
// raw link: when no frame has arrived on it for a while, the cards are taken
// as gone.
class CFtaParser : public CAbstractParser, public CTimerThread {
public:
    static constexpr int kTickMs = 200;
    static constexpr int kBoardTimeOutMs = 5000;

    // The one parser, created on first use; it lives until the program ends.
    static CFtaParser* getInstance();
    // Nothing to do: the parser is not released before the program ends.
    static void releaseInstance();

    // `tickMs` is the resolution of the board time-out.
    explicit CFtaParser(int tickMs = kTickMs);
    ~CFtaParser() override;

    // Starts the board time-out of `ms` milliseconds, or restarts it from now.
    // The raw-link reader calls it for every frame it accepts.
    void startBoardTimeOutTimer(int ms);
    // Stops a running board time-out (it starts again with the next accepted frame).
    void stopBoardTimeOutTimer();
    // Ends the board time-out for good, its timer thread joined: at process stop, so that no
    // time-out reaches the cards (or the hot-plug messages it publishes) while they go away.
    void StopTimerThread() { exitTimerThread(); }

    // The board time-out, on the timer thread; other ids are ignored.
    void timerEvent(int id) override;

    // 0 while no board time-out was started.
    int getBoardTimeOutTimerId() const { return m_boardTimeOutTimerId; }

    // What a board time-out does to the device model (the back board and the cards behind it
    // are gone); the composition root sets it at start-up. While it is empty a time-out does
    // nothing. Answers the hook it replaces.
    using BoardTimeOutHook = void (*)();
    static BoardTimeOutHook setBoardTimeOutHook(BoardTimeOutHook hook);

private:
    // The raw link has been silent: hands the time-out to the device model.
    void onBoardTimeOut();

    std::mutex m_timerIdMutex;
    std::atomic<int> m_boardTimeOutTimerId{0};
};
