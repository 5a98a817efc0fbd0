// Gathered writes into a regular file, seen through the file's size: nothing
// reaches the file until a batch fills up to an offset that is a multiple of
// GATHER_BYTES, and a flush writes the rest.
#include "output/gather.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "output/sink.h"
#include "tests/support/reset.h"

namespace pelorin {
namespace {

class Gather : public testing::Test {
 protected:
  void SetUp() override {
    resetState();
    path_ = testing::TempDir() + "pelorin-gather-" + std::to_string(getpid()) + ".raw";
    out_fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(out_fd, 0);
  }
  void TearDown() override {
    close(out_fd);
    resetState();
    unlink(path_.c_str());
  }
  long long fileSize() {
    struct stat st {};
    fstat(out_fd, &st);
    return st.st_size;
  }
  void put(int len) {
    std::vector<char> bytes(static_cast<std::size_t>(len), 'x');
    writeOut(bytes.data(), len);
  }
  std::string path_;
};

TEST_F(Gather, BatchesEndOnAlignedOffsetsAfterAHeader) {
  startGathering();
  ASSERT_TRUE(gathering());
  put(44);
  flushOutput();  // as after the WAV header
  EXPECT_EQ(fileSize(), 44);
  put(GATHER_BYTES - 44 - 1);
  EXPECT_EQ(fileSize(), 44) << "a batch one byte short waits";
  put(16384);
  EXPECT_EQ(fileSize(), GATHER_BYTES) << "the first batch ends on the aligned offset";
  put(2 * GATHER_BYTES);
  EXPECT_EQ(fileSize(), 3 * GATHER_BYTES);
  flushOutput();
  EXPECT_EQ(fileSize(), 44 + (GATHER_BYTES - 45) + 16384 + 2 * GATHER_BYTES);
  flushOutput();  // nothing left: no write
  EXPECT_EQ(fileSize(), 44 + (GATHER_BYTES - 45) + 16384 + 2 * GATHER_BYTES);
}

TEST_F(Gather, StartsFromTheDescriptorsOffset) {
  put(1000);  // not gathered yet: written at once
  EXPECT_EQ(fileSize(), 1000);
  startGathering();
  put(GATHER_BYTES - 1000);
  EXPECT_EQ(fileSize(), GATHER_BYTES);
}

TEST_F(Gather, PipesAreWrittenBlockByBlock) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(out_fd);
  out_fd = ends[1];
  startGathering();
  EXPECT_FALSE(gathering());
  close(ends[0]);
  out_fd = open(path_.c_str(), O_WRONLY);  // for TearDown
  close(ends[1]);
}

}  // namespace
}  // namespace pelorin
