// The signals that end a process from outside, and the one way both programs
// take them: a handler for each that is at its default action, which does the
// program's stop steps and then ends the process by the same signal. Also
// the pause (Ctrl-Z) and its end, for a program that must prepare a pause.
#pragma once

#include <signal.h>

namespace pelorin {

// By a key, kill, a timer or a CPU-time limit (not those a fault of the
// program raises): each ends a run as Ctrl-C does.
inline constexpr int STOP_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU,
                                       SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

// Adds the stop signals to set.
void addStopSignals(sigset_t& set);

// Gives handler to every stop signal whose action is the default; one that was
// ignored when the program started (a background job, nohup) stays ignored.
// While the handler runs, the other stop signals wait, so one stop runs at a
// time.
void handleStopSignals(void (*handler)(int));

// Holds the stop signals back, on the calling thread, until
// releaseStopSignals: one that arrives meanwhile waits and is taken at the
// release. For the steps that must not be cut apart, such as the emptying of
// an output file and the writing of its header, between which a stop would
// leave a file that is neither the old one nor a true one. Holding again
// while held changes nothing; so does a release while nothing is held.
void holdStopSignals();
void releaseStopSignals();

// Gives on_pause to SIGTSTP (Ctrl-Z) when its action is the default (one
// that was ignored at start stays ignored), and on_continue to SIGCONT. Both
// handlers return into the program, so the calls they interrupt go on.
void handlePauseSignals(void (*on_pause)(int), void (*on_continue)(int));

// Stops the process as SIGTSTP's default action does (where job control may
// stop it) and returns once it continues, with SIGTSTP's handler back in
// place; the terminal's modes are put back before (core/key_modes.h) and the
// key modes taken again after, in the foreground. For a handler too: async-signal-safe.
void pauseProcess();

// Ends the process by sig with the signal's default action, so that its exit
// status is the signal's. For a handler: async-signal-safe.
[[noreturn]] void endBySignal(int sig);

// From a stop signal to the exit, whatever the output does (a sound server
// frozen or gone, a pipe or FIFO whose reader has stopped, an encoder that
// still writes).
inline constexpr int STOP_LIMIT_MS = 450;

// The steps the deadline runs before it ends the process (the same as a stop
// signal's own, async-signal-safe). Set once at start-up, before the first
// deadline is armed.
void setStopDeadlineSteps(void (*steps)());

// Arms the stop's deadline: after ms milliseconds the deadline's steps run and
// the process ends by sig, wherever the program waits and whatever signals it
// holds. Measured by the kernel, so that neither a frozen sound server nor a
// clock that someone set keeps it from coming. Replaces any deadline set
// before; ms 0 ends at once, below 0 disarms it. Async-signal-safe.
void armStopDeadline(int ms, int sig);

// For the handler of a stop signal, on an output that finishes on its main
// path: takes the stop over, arms the deadline at STOP_LIMIT_MS and returns
// true. A signal that comes while that stop is being finished waits for the
// finish (true again: the deadline bounds it); once the finish is done, false.
// Async-signal-safe.
bool takeStop(int sig);

// The signal of the stop taken over, 0 while none has been. Async-signal-safe.
int stopTaken();

// The signal of a stop under way, 0 while none is: one taken over (takeStop),
// or one whose deadline is armed by an output that takes its stops itself
// (the sound device). Async-signal-safe.
int stopUnderWay();

// For the main path, once the output is finished after the stop under way:
// the signal is raised again and its handler ends the process by it.
[[noreturn]] void endByTakenStop();

// Forgets a stop taken and disarms the deadline, for the state reset.
void resetStopTaken();

// Milliseconds left before the deadline, 0 when it has passed or none is set.
// Async-signal-safe.
int stopDeadlineLeft();

// The pause's deadline: after ms milliseconds SIGTSTP comes again, and its
// handler, finding the pause under way, pauses the process at once. For an
// output that fades the sound out before a pause, so that Ctrl-Z pauses
// within STOP_LIMIT_MS whatever it waits on. Replaces one set before; below 0
// disarms it. Async-signal-safe once armed the first time.
void armPauseDeadline(int ms);

}  // namespace pelorin
