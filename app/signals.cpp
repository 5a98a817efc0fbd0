#include "app/signals.h"

#include <signal.h>
#include <unistd.h>

#include "display/status.h"
#include "output/sink.h"
#include "output/wav_header.h"

namespace pelorin {

namespace {
// The signals that end a process from outside, by a key, kill, a timer or a
// CPU-time limit (not those a fault of the program raises): each ends a render
// as Ctrl-C does.
constexpr int STOP_SIGNALS[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2};

// Only async-signal-safe calls from here on: signal, sigprocmask, raise, _exit.
void onStopSignal(int sig) {
  // Sound that is cut off clicks: the device fades it out and raises sig again.
  if (outputTakesStop(sig)) return;
  runStopSteps();
  signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  raise(sig);
  // The signal is blocked while its handler runs: let it in now.
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + sig);
}

bool defaultAtStart(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL;
}
}  // namespace

void runStopSteps() {
  fixWavSizes();
  endStatusLineOnSignal();
}

void addStopSignals(sigset_t& set) {
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
}

void installSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  // One stop step at a time: a second signal waits for the first to end.
  sigemptyset(&stop.sa_mask);
  addStopSignals(stop.sa_mask);
  for (int sig : STOP_SIGNALS)
    if (defaultAtStart(sig)) sigaction(sig, &stop, nullptr);
}

}  // namespace pelorin
