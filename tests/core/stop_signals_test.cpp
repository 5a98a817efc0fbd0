#include "core/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace pelorin {
namespace {

volatile sig_atomic_t taken = 0;
void countSignal(int) { taken = taken + 1; }

bool blocked(int sig) {
  sigset_t now;
  sigemptyset(&now);
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, sig) == 1;
}

// A stop signal raised while held waits, and is taken at the release; a
// second hold is the same hold, and the release gives back the mask from
// before it, with what was blocked already still blocked.
TEST(StopSignals, AHeldSignalIsTakenAtTheRelease) {
  struct sigaction count {};
  struct sigaction before {};
  count.sa_handler = countSignal;
  sigemptyset(&count.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &count, &before), 0);
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &hup, nullptr);
  taken = 0;

  holdStopSignals();
  holdStopSignals();
  for (int sig : STOP_SIGNALS) EXPECT_TRUE(blocked(sig)) << sig;
  raise(SIGUSR2);
  EXPECT_EQ(taken, 0);
  releaseStopSignals();
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(blocked(SIGUSR2));
  EXPECT_FALSE(blocked(SIGTERM));
  EXPECT_TRUE(blocked(SIGHUP));
  releaseStopSignals();  // nothing held: the mask stays
  EXPECT_TRUE(blocked(SIGHUP));

  pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
  sigaction(SIGUSR2, &before, nullptr);
}

// A stop under way is one that an output took over, or one whose deadline an
// output that takes its stops itself has armed (the sound device): once the
// output has ended, the process ends by that signal. Without either, none is
// under way and the end is the run's own.
TEST(StopSignals, AStopUnderWayEndsTheProcessByItsSignal) {
  EXPECT_EQ(stopUnderWay(), 0);
  EXPECT_EXIT(
      {
        takeStop(SIGUSR2);
        endByTakenStop();
      },
      testing::KilledBySignal(SIGUSR2), "");
  EXPECT_EXIT(
      {
        armStopDeadline(5000, SIGUSR1);
        endByTakenStop();
      },
      testing::KilledBySignal(SIGUSR1), "");
  EXPECT_EQ(stopUnderWay(), 0);
}

}  // namespace
}  // namespace pelorin
