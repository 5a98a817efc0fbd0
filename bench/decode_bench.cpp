// The yardstick of a render with a sound-file bed: the time libsndfile alone
// needs to decode the frames, the file read from its start again each time
// it ends, as 16-bit samples in blocks of 4096 frames.
//
//   pelorin_decode_bench FILE FRAMES
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE FRAMES\n", argv[0]);
    return 2;
  }
  long long want = std::atoll(argv[2]), done = 0;
  while (done < want) {
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file || info.frames <= 0) {
      std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(file));
      return 1;
    }
    std::vector<short> block(4096 * static_cast<std::size_t>(info.channels));
    for (sf_count_t got; done < want && (got = sf_readf_short(file, block.data(), 4096)) > 0;) done += got;
    sf_close(file);
  }
  std::printf("%lld frames\n", done);
  return 0;
}
