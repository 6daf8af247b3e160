#include "clearlog.h"

namespace loggerlink {

bool ClearLogSequence::request() {
    if (m_state != Idle)
        return false;
    m_state = Requested;
    return true;
}

ClearLogSequence::Action ClearLogSequence::tick() {
    switch (m_state) {
    case Idle:
        return Action::StopTimer;
    case Requested:
        m_state = Clearing;
        return Action::SendClear;
    case Done:
        // Idle again before the message, so the next tick stops the timer.
        m_state = Idle;
        return Action::ShowCleared;
    default:
        // Clearing: stays here until the unit confirms, which needs its replies (not read yet).
        return Action::Nothing;
    }
}

} // namespace loggerlink
