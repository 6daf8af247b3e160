#include "prompts.h"

namespace {
SilentPrompts g_silent;
Prompts* g_current = nullptr;
} // namespace

Prompts& Prompts::instance() { return g_current ? *g_current : g_silent; }
void Prompts::setInstance(Prompts* prompts) { g_current = prompts; }
