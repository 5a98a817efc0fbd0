#include "output/sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

// Runs writeOut and returns the exit status it ended with, or -1 when it returned.
int writeStatus(const std::vector<char>& data) {
  try {
    writeOut(data.data(), static_cast<int>(data.size()));
  } catch (const Exit& end) {
    return end.status;
  }
  return -1;
}

TEST(WriteOut, FailedWriteIsAnOutputError) {
  resetState();
  out_fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(out_fd, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeStatus(std::vector<char>(100, 'x')), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output error\n");
  close(out_fd);
  resetState();
}

TEST(WriteOut, PipeWithoutReaderIsAnOutputError) {
  resetState();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  out_fd = ends[1];
  auto previous = std::signal(SIGPIPE, SIG_IGN);  // as the program itself runs
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeStatus(std::vector<char>(100, 'x')), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output error\n");
  std::signal(SIGPIPE, previous);
  close(ends[1]);
  resetState();
}

void noteSignal(int) {}

// A signal that arrives while a write waits on a full pipe makes the write
// return what it had taken so far; the rest must still follow.
TEST(WriteOut, InterruptedPartialWriteIsContinued) {
  resetState();
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  out_fd = ends[1];
  struct sigaction action {
  }, previous{};
  action.sa_handler = noteSignal;  // no SA_RESTART: the interrupted write comes back short
  sigaction(SIGUSR1, &action, &previous);

  std::vector<char> data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  pthread_t writer = pthread_self();
  std::thread reader([&] {
    usleep(100000);  // let the writer fill the pipe and wait
    pthread_kill(writer, SIGUSR1);
    char chunk[4096];
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(writeStatus(data), -1);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == std::string(data.begin(), data.end()));
  resetState();
}

}  // namespace
}  // namespace pelorin
