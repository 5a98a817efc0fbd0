#include "core/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include "core/key_modes.h"

namespace pelorin {

namespace {
// The signal mask from before the hold, while one is on.
bool held = false;
sigset_t mask_before_hold;

bool defaultAtStart(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL;
}
}  // namespace

void addStopSignals(sigset_t& set) {
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
}

void handleStopSignals(void (*handler)(int)) {
  struct sigaction stop {};
  stop.sa_handler = handler;
  sigemptyset(&stop.sa_mask);
  addStopSignals(stop.sa_mask);
  for (int sig : STOP_SIGNALS)
    if (defaultAtStart(sig)) sigaction(sig, &stop, nullptr);
}

void holdStopSignals() {
  if (held) return;
  sigset_t stop;
  sigemptyset(&stop);
  addStopSignals(stop);
  held = pthread_sigmask(SIG_BLOCK, &stop, &mask_before_hold) == 0;
}

void releaseStopSignals() {
  if (!held) return;
  held = false;
  pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void handlePauseSignals(void (*on_pause)(int), void (*on_continue)(int)) {
  struct sigaction pause {};
  pause.sa_handler = on_pause;
  pause.sa_flags = SA_RESTART;
  sigemptyset(&pause.sa_mask);
  if (defaultAtStart(SIGTSTP)) sigaction(SIGTSTP, &pause, nullptr);
  struct sigaction resume = pause;
  resume.sa_handler = on_continue;
  sigaction(SIGCONT, &resume, nullptr);
}

// Only async-signal-safe calls: sigaction, sigprocmask, raise, and the
// terminal's modes, which the shell gets back as they were before the run.
void pauseProcess() {
  keyModesOff();
  struct sigaction stop {};
  struct sigaction handler {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &handler);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, SIGTSTP);
  raise(SIGTSTP);
  // Within SIGTSTP's own handler the signal is blocked: let it in now.
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  sigaction(SIGTSTP, &handler, nullptr);
  keyModesAgain();
}

// Only async-signal-safe calls: signal, sigprocmask, raise, _exit.
void endBySignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  raise(sig);
  // The signal is blocked while its handler runs: let it in now.
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + sig);
}

}  // namespace pelorin
