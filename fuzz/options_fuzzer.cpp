// Command-line words through the option scan, the speed check, the WAV
// checks and the check of the words after the options, half of them as on a
// terminal; with -i, on through the tone-specs and the listing of their day.
// The input's words are separated by NUL or newline.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "core/records.h"
#include "core/settings.h"
#include "display/listing.h"
#include "fuzz/harness.h"
#include "output/block_size.h"
#include "output/sink.h"
#include "sequence/source.h"

namespace {

std::vector<std::string> splitWords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"pelorin"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == 0 || c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (size > 0) words.push_back(word);
  return words;
}

// What a completed scan guarantees to the rest of the program.
void checkScan(int first, int argc) {
  using namespace pelorin;
  if (first >= argc) fuzz::fault("no word left after the options");
  if (out_rate < 10 || out_rate > 1000000) fuzz::fault("rate outside 10 to 1000000");
  if (out_mode != 0 && out_mode != 1) fuzz::fault("sample format other than 8 or 16 bits");
  if (fast_mult < 1) fuzz::fault("speed below 1 after the scan");
  BlockSize size = blockSizing(out_rate);
  if (size.blen < 2 || size.ms < 1) fuzz::fault("a block without a whole frame");
  long long advance = static_cast<long long>(fast_mult) * size.ms + 1;
  if (advance >= DAY_MS) fuzz::fault("one block's advance reaches a whole day");
  if (opt_L < -1 || opt_L >= DAY_MS) fuzz::fault("length outside the day");
  if (opt_F < -1 || opt_F >= DAY_MS) fuzz::fault("fade outside the day");
  if (opt_v < -600 || opt_v > 200) fuzz::fault("volume outside -60 to +20 dB");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorin;
  std::vector<std::string> words = splitWords(data, size);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  bool listed = false;
  int status = fuzz::runCase([&] {
    // Half the inputs as on a terminal, whose faults name the word that is wrong.
    tty_stderr = fuzz::fuzzNow(data, size) % 2;
    int first = scanOptions(argc, argv.data());
    checkSpeed();
    checkWav();
    checkFade();
    checkScan(first, argc);
    checkWords(argc - first, argv.data() + first);
    if (opt_i) {
      opt_D = 1;
      listed = true;
      assembleImmediate(argc - first, argv.data() + first);
      readSeqImm();
      listTimeline();  // as the entry point does for -D
      finish(0);
    }
  });
  if (listed && status == fuzz::RETURNED) fuzz::fault("the -D listing did not end the run");
  if (listed && status == 0) fuzz::checkRing();
  fuzz::endCase();
  return 0;
}
