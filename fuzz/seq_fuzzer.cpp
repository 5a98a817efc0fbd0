// Sequence text through the whole reading and timeline path, ending in the
// -D listing: every input must end with a message (status 1) or a listing of
// a well-formed day (status 0).
#include <cstddef>
#include <cstdint>

#include "core/fatal.h"
#include "core/settings.h"
#include "core/timeofday.h"
#include "display/listing.h"
#include "fuzz/harness.h"
#include "sequence/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorin;
  int status = fuzz::runCase([&] {
    opt_D = 1;
    now = fuzz::fuzzNow(data, size);
    readSeqFrom(fuzz::memoryStream(data, size));
    listTimeline();  // as the entry point does for -D
    finish(0);
  });
  if (status == fuzz::RETURNED) fuzz::fault("the -D listing did not end the run");
  if (status == 0) fuzz::checkRing();
  fuzz::endCase();
  return 0;
}
