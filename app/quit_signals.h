#pragma once
// SIGTERM and SIGINT as a request to quit that the main loop picks up. The
// handlers reset themselves: a second signal while the first quit is still
// saving ends the program at once, so a stuck write never traps it.

namespace quit_signals {

// Replaces SDL's own handlers (the caller sets SDL_HINT_NO_SIGNAL_HANDLERS
// before SDL_Init).
void install();
// True once for each signal received since the last call.
bool takePending();

}  // namespace quit_signals
