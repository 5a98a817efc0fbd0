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

// A descriptor of its own on the user's standard error, for what a signal's
// handler writes there: while a library call runs with descriptor 2 on a
// scratch file that catches the library's own lines (sound/), the handler's
// line would land in the scratch file. Made once, by guardStandardFds or at
// the first call of keepUserStderr; 2 until then. Async-signal-safe.
int userStderr();

// Makes that descriptor when it is not yet made; the descriptor, or -1 when
// none can be had.
int keepUserStderr();

// Forgets what guardStandardFds recorded.
void resetStandardFds();

}  // namespace pelorin
