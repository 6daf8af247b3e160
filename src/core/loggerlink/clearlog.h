#pragma once
// Clearing the log held by the remote display unit, driven by the ticks of a 150 ms timer.
// States: 0 idle, 1 requested, 2 clearing (the command went out), 3 done (the unit confirmed).
// The state lives in a byte owned by the caller, so the rest of the program can read it.
#include <QtGlobal>

namespace loggerlink {

class ClearLogSequence {
public:
    enum State : quint8 { Idle = 0, Requested = 1, Clearing = 2, Done = 3 };
    // What the caller does on a tick.
    enum class Action { StopTimer, SendClear, Nothing, ShowCleared };

    explicit ClearLogSequence(quint8& state) : m_state(state) {}

    // A request to clear: accepted only while idle, and then the timer is to be started.
    bool request();
    // One timer tick: moves to the next state first, then answers what to do.
    Action tick();
    quint8 state() const { return m_state; }

private:
    quint8& m_state;
};

} // namespace loggerlink
