#include "core/stop_signals.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/fatal.h"
#include "core/key_modes.h"

namespace pelorin {

namespace {
// The signal mask from before the hold, while one is on.
bool held = false;
sigset_t mask_before_hold;

// The stop's deadline: a timer whose signal, SIGRTMIN, runs the steps and
// ends the process. Made at the first deadline; SIGRTMIN is no stop signal,
// so a hold of the stop signals does not keep it out.
timer_t deadline_timer;
std::atomic<bool> deadline_made{false};
std::atomic<int> deadline_signal{0};
void (*deadline_steps)() = nullptr;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the deadline is armed and read from signal handlers");

void onDeadline(int) {
  int sig = deadline_signal;
  if (sig == 0) return;
  if (deadline_steps) deadline_steps();
  endBySignal(sig);
}

// Only async-signal-safe calls: sigaction and timer_create, which the
// handler of the first stop signal may be the first to call.
bool makeDeadline() {
  if (deadline_made) return true;
  struct sigaction on {};
  on.sa_handler = onDeadline;
  on.sa_flags = SA_RESTART;
  sigemptyset(&on.sa_mask);
  sigaction(SIGRTMIN, &on, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGRTMIN;
  deadline_made = timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0;
  return deadline_made;
}

// Arms timer to fire in ms milliseconds: 0 fires at once (a deadline already
// passed), a negative ms disarms it. Async-signal-safe.
void setTimerMs(timer_t timer, int ms) {
  itimerspec when{};
  when.it_value.tv_sec = ms > 0 ? ms / 1000 : 0;
  when.it_value.tv_nsec = ms > 0 ? (ms % 1000) * 1000000L : ms == 0 ? 1 : 0;
  timer_settime(timer, 0, &when, nullptr);
}

// The stop that an output took over, and whether its finish is done.
std::atomic<int> stop_taken{0};
std::atomic<bool> stop_finished{false};

bool defaultAtStart(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL;
}
}  // namespace

void addStopSignals(sigset_t& set) {
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
}

void setStopDeadlineSteps(void (*steps)()) {
  deadline_steps = steps;
  makeDeadline();
}

void armStopDeadline(int ms, int sig) {
  if (!makeDeadline()) return;
  deadline_signal = ms >= 0 ? sig : 0;
  setTimerMs(deadline_timer, ms);
}

bool takeStop(int sig) {
  int none = 0;
  if (stop_taken.compare_exchange_strong(none, sig)) {
    armStopDeadline(STOP_LIMIT_MS, sig);
    return true;
  }
  return !stop_finished;
}

int stopTaken() { return stop_taken.load(std::memory_order_relaxed); }

int stopUnderWay() {
  int sig = stop_taken;
  return sig != 0 ? sig : deadline_signal.load();
}

void endByTakenStop() {
  int sig = stopUnderWay();
  stop_finished = true;
  releaseStopSignals();
  raise(sig);
  finish(128 + sig);  // only when the handler did not end the process
}

void resetStopTaken() {
  armStopDeadline(-1, 0);
  stop_taken = 0;
  stop_finished = false;
}

void armPauseDeadline(int ms) {
  static timer_t pause_timer;
  static bool made = false;
  if (!made) {
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGTSTP;
    made = timer_create(CLOCK_MONOTONIC, &event, &pause_timer) == 0;
    if (!made) return;
  }
  setTimerMs(pause_timer, ms);
}

int stopDeadlineLeft() {
  itimerspec left{};
  if (!deadline_made || timer_gettime(deadline_timer, &left) != 0) return 0;
  return static_cast<int>(left.it_value.tv_sec * 1000 + left.it_value.tv_nsec / 1000000);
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
