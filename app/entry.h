// The program's start-up, in its fixed order.
#pragma once

namespace pelorin {

// Runs the whole program on the command line and returns its exit status:
// 0 after a finished length or the -D listing, 1 after any error.
int pelorinMain(int argc, char** argv);

// Runs body on the command line and returns the status the run ended with;
// an allocation that fails anywhere ends it with "Out of memory".
int exitStatusOf(void (*body)(int, char**), int argc, char** argv);

}  // namespace pelorin
