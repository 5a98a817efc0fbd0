#include "core/key_modes.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace pelorin {

namespace {
termios saved{};
termios keys{};
// wanted: the key modes are this run's (on, or off for a pause); active:
// they are on the terminal now. Written by the main path and the handlers.
std::atomic<bool> wanted{false};
std::atomic<bool> active{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handlers write the key modes' state");

// A process in the background that changes the terminal's modes would be
// stopped by SIGTTOU: with it held back, the change is made.
bool setModes(const termios& modes) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  bool set = tcsetattr(0, TCSANOW, &modes) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return set;
}
}  // namespace

bool inForeground() { return tcgetpgrp(0) == getpgrp(); }

bool keyModesOn() {
  if (!isatty(0)) return false;
  wanted = true;
  keyModesAgain();
  return true;
}

void keyModesOff() {
  if (active.exchange(false)) setModes(saved);
}

void keyModesAgain() {
  if (!wanted || active || !inForeground()) return;
  // Taken afresh each time: what the terminal was set to meanwhile (by a
  // shell, by stty) is what the user gets back.
  if (tcgetattr(0, &saved) != 0) return;
  keys = saved;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (setModes(keys)) active = true;
}

bool keyModesActive() { return active; }

void keyModesLeft() { active = false; }

void resetKeyModes() {
  keyModesOff();
  wanted = false;
}

}  // namespace pelorin
