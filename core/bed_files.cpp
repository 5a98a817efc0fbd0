#include "core/bed_files.h"

#include <unordered_map>

namespace pelorin {

std::vector<BedFile> bed_files;

namespace {
// Each path written, to its number: a sequence of many definitions costs the
// same for each.
std::unordered_map<std::string, int> numbers;
}  // namespace

int addBedFile(const std::string& written, const std::string& folder) {
  auto [at, added] = numbers.try_emplace(written, static_cast<int>(bed_files.size()));
  if (!added) return at->second;
  bool relative = !written.empty() && written[0] != '/' && !folder.empty();
  std::string joint = folder.ends_with('/') ? "" : "/";
  bed_files.push_back(BedFile{written, relative ? folder + joint + written : written});
  return at->second;
}

const char* bedWritten(int bed) {
  if (bed < 0 || static_cast<std::size_t>(bed) >= bed_files.size()) return "?";
  return bed_files[static_cast<std::size_t>(bed)].written.c_str();
}

void resetBedFiles() {
  bed_files.clear();
  numbers.clear();
}

}  // namespace pelorin
