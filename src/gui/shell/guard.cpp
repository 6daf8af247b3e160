/*
 * Runs a handler and turns any std::exception or unknown throw into a report to the program-wide
 * handler and a false result.
 */
#include "guard.h"

#include "core/shell/errorlog.h"

#include <stdexcept>

bool guarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        ApplicationEventsException(e);
    } catch (...) {
        ApplicationEventsException(std::runtime_error("Unknown error"));
    }
    return false;
}
