// An output must never be a file the sequence reads: writing would destroy
// the sequence file or a bed before it is read. Both programs refuse it here,
// with the same messages.
#pragma once

namespace pelorin {

// Ends the run with "Output file \"%s\" is the sequence file" when the output
// (the file out_name names, or standard output when out_name is null) is the
// regular file the sequence was read from, and with "Output file \"%s\" is a
// sound file of the sequence" when it is the file of a bed. The same file by
// device and inode, whatever link names it; the message quotes out_name, or
// "-" for standard output. Opens nothing.
void refuseOutputOntoSequence(const char* out_name);

}  // namespace pelorin
