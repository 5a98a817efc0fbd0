#include "fuzz/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/bed_files.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "sound/bed.h"
#include "synth/bed_block.h"
#include "timeline/ring.h"

namespace pelorin::fuzz {

void quietStdout() {
  static bool done = false;
  if (done) return;
  done = true;
  // Text already buffered must go out before descriptor 1 is redirected, or it would be lost to
  // /dev/null.
  std::fflush(stdout);
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0) fault("cannot open /dev/null");
  dup2(null_fd, 1);
  close(null_fd);
}

std::FILE* memoryStream(const std::uint8_t* data, std::size_t size) {
  // An empty buffer is no valid memory stream; an empty file reads the same.
  std::FILE* stream = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!stream) fault("cannot open the input as a stream");
  return stream;
}

void useFixedBeds() {
  // 1001 frames from full scale down through silence to full negative scale,
  // the sides apart: loud enough to saturate a mix, and a seam in its last
  // quarter, however the blocks fall.
  constexpr int FRAMES = 1001;
  for (std::size_t i = 0; i < bed_files.size(); ++i) {
    std::vector<std::int16_t> frames(2 * FRAMES);
    for (int f = 0; f < FRAMES; ++f) {
      frames[2 * f] = static_cast<std::int16_t>(32767 - 65535 * f / (FRAMES - 1));
      frames[2 * f + 1] = static_cast<std::int16_t>(f % 7 == 0 ? -32768 : 1000 * (f % 5));
    }
    synth_beds.emplace_back(bedFromFrames(std::move(frames), out_rate));
  }
}

int fuzzNow(const std::uint8_t* data, std::size_t size) {
  // FNV-1a over the input: the low two bits pick the case and the rest the time, so remainders 2
  // and 3 share the ordinary times.
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  switch (hash % 4) {
    case 0:
      return 0;
    case 1:
      return DAY_MS - 1;
    default:
      return static_cast<int>(hash / 4 % DAY_MS);
  }
}

void fault(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void checkRing() {
  if (!per) fault("no ring after the timeline was built");
  long long total = 0;
  long long count = 0;
  const Period* p = per;
  do {
    if (p->next->prev != p || p->prev->next != p) fault("ring links broken");
    if (p->time < 0 || p->time >= DAY_MS) fault("period time outside the day");
    // A lone period is its own neighbour, so the equal-time test skips it.
    if (p->next != p && p->next->time == p->time) fault("two neighbours at one time");
    total += t_per0(p->time, p->next->time);
    if (++count > 100000000) fault("ring does not close");
    p = p->next;
  } while (p != per);
  // A single period runs from its time to that same time, so its total is not compared.
  if (count > 1 && total != DAY_MS) fault("period lengths do not add up to one day");
}

}  // namespace pelorin::fuzz

// Runs once before the first input, in the fuzzer and in the replay alike.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pelorin::fuzz::quietStdout();
  return 0;
}
