// The two-line display of one period: its start, and its end at the next
// period's time.
#pragma once

#include <cstdio>

#include "core/records.h"

namespace pelorin {

// Prints the display of the period at per to fp, the voice columns aligned,
// "  ::" marking a voice that does not change. Prints nothing in quiet mode;
// write errors are ignored.
void dispCurrPer(std::FILE* fp);

// What a period shows as it begins, on standard error: the status line
// blanked, the period's display, the status line with the channels of the
// block before.
void showEnteredPeriod();

// On a terminal only, under the first period display of a live start where
// every voice is off: until when the run stays silent, and how to hear the
// sequence from its beginning instead. Prints nothing in quiet mode.
void dispSilentStart(std::FILE* fp);

// The same display of a given period.
void showPeriod(std::FILE* fp, const Period& shown);

// The same displays without the flush, for a listing that flushes once at its
// end instead of once per period.
void printPeriod(std::FILE* fp);
void printPeriod(std::FILE* fp, const Period& shown);

}  // namespace pelorin
