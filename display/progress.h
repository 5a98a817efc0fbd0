// How far a render with an end has got: the share of its byte budget written
// and the time it still needs at the pace so far.
#pragma once

namespace pelorin {

// Room for a progress text and its NUL.
constexpr int PROGRESS_TEXT_MAX = 48;

// The budget's bytes when the render started; 0 or less when it has no end.
extern long long progress_total;

// Starts the count for a render of total bytes (0 or less: no end) and notes
// the wall-clock time of its start.
void startProgress(long long total);

// Forgets the render's budget, as at start-up.
void resetProgress();

// Writes "  37%  0:12 left" and a NUL into out (PROGRESS_TEXT_MAX chars) for
// a render that has written written bytes of progress_total, reading the wall
// clock now: the time left is shown once a second has passed. Writes an empty
// text without a budget. Returns the characters written.
int sprintProgress(char* out, long long written);

// The same text for given figures, seconds being the wall time since the
// render started.
int sprintProgressAt(char* out, long long written, long long total, double seconds);

}  // namespace pelorin
