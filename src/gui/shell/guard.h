#pragma once
// Every handler runs behind this guard: an error that escapes it ends the handler where it
// arose and goes to the program-wide handler (logged when "Log Errors" is on, never shown).
// Throwing through Qt's event loop is undefined, so nothing may pass this point.
#include <functional>

// Runs the handler; true when it ended without an error.
bool guarded(const std::function<void()>& handler);
