#pragma once
// SIGTERM and SIGINT as a request to quit that the main loop picks up. A
// second signal while the first is still unanswered ends the program at once,
// so a stuck write never traps it; a copy of the same signal delivered within
// half a second (to the process and to its group) counts as the first.

namespace quit_signals {

// Replaces SDL's own handlers (the caller sets SDL_HINT_NO_SIGNAL_HANDLERS
// before SDL_Init).
void install();
// True once for each signal received since the last call.
bool takePending();

}  // namespace quit_signals
