// The standard descriptors 0, 1 and 2 as the program found them.
#pragma once

namespace pelorin {

// Which of the standard descriptors were closed when the program started
// (before guardStandardFds put /dev/null in their place). A closed standard
// input still gives a read error, and -O onto a closed standard output still
// fails at its first write: audio that went into /dev/null was not written.
struct ClosedAtStart {
  bool in = false;
  bool out = false;
  bool err = false;
};
extern ClosedAtStart closed_at_start;

// Opens /dev/null on every one of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later can land on one of them (where the
// messages on standard error would be written into the audio), and records
// which were closed. Call first, before anything is opened.
void guardStandardFds();

// Forgets what guardStandardFds recorded.
void resetStandardFds();

}  // namespace pelorin
