// Where a bed loops, and how: the seam is chosen by likeness, so that the
// frames the loop goes back to resemble those it leaves, and the cross-fade
// keeps the power for how alike the two are.
#pragma once

#include <cstdint>
#include <vector>

namespace pelorin {

// The frames of the cross-fade for a bed of the given length: a second, or an
// eighth of the file when that is less, so that the last quarter leaves room
// to look for the seam.
std::int64_t seamFade(std::int64_t length, int rate);

// The first frame at which the seam may start: the file's last quarter, but
// no more than SEAM_SEARCH_SECONDS before the last place a fade fits.
std::int64_t seamSearchFrom(std::int64_t length, std::int64_t fade, int rate);

constexpr int SEAM_SEARCH_SECONDS = 4;

struct SeamChoice {
  std::int64_t at = 0;    // the frame of the file the loop goes back from, into its first frame
  double likeness = 0.0;  // the normalised correlation of the fade's frames there with the head
};

// Chooses the seam: head holds the file's first fade frames, region the
// frames from `from` to the file's end (stereo, length - from frames). Every
// start s from `from` to length - fade is tried; the one whose fade frames
// correlate best with the head wins, the later of equals.
SeamChoice chooseSeam(const std::int16_t* head, const std::int16_t* region, std::int64_t from, std::int64_t length,
                      std::int64_t fade);

// The gains of head and tail at frame p of a fade of `fade` frames, for two
// parts whose correlation is likeness: a^2 + b^2 + 2 rho a b = 1, so the
// power holds whether the parts are alike (equal gain) or unrelated noise
// (equal power). The shapes are raised cosines, normalised.
struct SeamGains {
  double head, tail;
};
SeamGains seamGains(std::int64_t p, std::int64_t fade, double likeness);

// The fade frames: head and tail cross-faded with seamGains, rounded.
std::vector<std::int16_t> crossFade(const std::int16_t* head, const std::int16_t* tail, std::int64_t fade,
                                    double likeness);

}  // namespace pelorin
