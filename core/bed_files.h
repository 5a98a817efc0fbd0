// The sound files that a sequence names as beds (file:PATH/AMP), each once,
// in the order first named. A voice of that kind holds its file's number
// here; the texts show the path as written, and the run opens the path as
// found.
#pragma once

#include <string>
#include <vector>

namespace pelorin {

struct BedFile {
  std::string written;  // the path as the sequence gives it
  std::string path;     // where it is opened: a relative path from the sequence file's folder
};

extern std::vector<BedFile> bed_files;

// The number of the bed file written so, added when new; a relative path is
// taken from folder ("" for the current folder).
int addBedFile(const std::string& written, const std::string& folder);

// The path of bed file number bed as written; "?" for a number not in the table.
const char* bedWritten(int bed);

// Empties the table.
void resetBedFiles();

}  // namespace pelorin
