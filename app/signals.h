// What the program does when it is told to stop (SIGINT, SIGTERM, SIGHUP and
// the other signals that end a process from outside), and the signals it
// ignores.
#pragma once

namespace pelorin {

// Ignores SIGPIPE and SIGXFSZ, so that a reader that leaves the pipe and a
// file-size limit show as ordinary failed writes ("Output error"). Gives
// every stop signal (core/stop_signals.h) a handler that runs the stop steps and then
// ends the process by the same signal, so its exit status stays that of the
// signal; a signal that was ignored when the program started (a background
// job, nohup) stays ignored, and only one whose action was the default gets
// the handler. While the sound device plays, the first stop signal lets it
// fade the sound out before it ends the process the same way. Ctrl-Z
// (SIGTSTP) pauses the process as usual; while the device plays, it fades
// the sound out first, and playing goes on with a fade-in after SIGCONT.
// Call at start-up.
void installSignals();

// The steps a stop signal takes before it ends the process, in order. Each
// must be async-signal-safe. This is the one place to add such a step.
void runStopSteps();

}  // namespace pelorin
