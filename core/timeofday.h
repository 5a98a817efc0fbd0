// The time of day: an int count of milliseconds since the local midnight that
// began the day of start-up, 0 to DAY_MS - 1, treated as a circle.
#pragma once

#include <ctime>

namespace pelorin {

// Calendar time of the midnight that began the day of start-up; private to the
// clock functions.
extern std::time_t time_midnight;

// Time of day of the frame about to be generated; for one block it may hold
// exactly DAY_MS.
extern int now;

// Length of the period from t0 to t1, 1 to DAY_MS; equal times give a whole day.
int t_per24(int t0, int t1);

// Time from t0 forward to t1, 0 to DAY_MS - 1; equal times give 0.
int t_per0(int t0, int t1);

// The time of day halfway from t0 forward to t1; t_mid(t, t) is t.
int t_mid(int t0, int t1);

// Fixes the origin of the time of day at the local midnight of today.
void setupMidn();

// Puts now and the midnight origin back to their values at start-up.
void resetTimeOfDay();

// The current time of day; ends the run with "Can't get current time" when
// the clock cannot be read.
int calcNow();

// The wall clock in milliseconds since the epoch (gettimeofday): what a live
// run keeps to. Ends the run with "Can't get current time" when the clock
// cannot be read.
long long wallClockMs();

// The time of day at which the run started: the clock read once (calcNow),
// on first use, so that NOW in a sequence and a start without -S are the same
// moment. -1 until then.
extern int run_start;
int runStart();

// Reads "hh:mm" or "hh:mm:ss" at the start of text. Returns the number of
// characters used, with the milliseconds in *out, or 0 (out untouched).
int readTime(const char* text, int* out);

}  // namespace pelorin
