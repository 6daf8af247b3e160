/*
 * Finds the prompts for the calling thread: the thread's own if it set some, otherwise the
 * program-wide ones, otherwise a silent fallback.
 */
#include "prompts.h"

namespace {
SilentPrompts g_silent;
Prompts* g_current = nullptr;
thread_local Prompts* t_current = nullptr;
} // namespace

Prompts& Prompts::instance() {
    if (t_current)
        return *t_current;
    return g_current ? *g_current : g_silent;
}
void Prompts::setThreadInstance(Prompts* prompts) {
    t_current = prompts;
}
void Prompts::setInstance(Prompts* prompts) {
    g_current = prompts;
}
