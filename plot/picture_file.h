// Where pelorin-plot's picture goes: standard output, or the -o file, which a
// new picture replaces only once it is whole.
#pragma once

#include <climits>
#include <csignal>
#include <string>

namespace pelorin {

// The temporary file that the new picture is written into, beside the file
// it will replace, and 1 while it stands: a stop signal's handler removes it.
// Set only here, with the stop signals blocked.
extern char plot_temp[PATH_MAX];
extern volatile std::sig_atomic_t plot_temp_made;

// Ignores SIGXFSZ, so that a file-size limit is a failed write, and lets the
// stop signals and SIGPIPE (where they are at their default action) remove
// the temporary file before they end the process. Call at start-up.
void installPlotSignals();

// Makes ready for the picture named out_name (null: standard output). A
// regular file, or a name not yet taken (through symbolic links too), gets a
// temporary file in the target's folder; anything else (a device, a FIFO) is
// opened as it stands. Ends the run with "Can't open \"%s\", errno %d" when
// neither can be had.
void openPicture(const char* out_name);

// Writes the whole picture and, for a temporary file, puts it in the
// target's place. Ends the run with "Output error" when a write fails; the
// old file is then untouched.
void writePicture(const std::string& svg);

// Removes the temporary file when one is left: every end of the run but a
// finished picture.
void discardPicture();

}  // namespace pelorin
