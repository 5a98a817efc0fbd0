#include "sequence/line_reader.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/fatal.h"
#include "core/quoting.h"

namespace pelorin {

std::FILE* in = nullptr;
int in_lin = 0;
char* lin = nullptr;
char* lin_copy = nullptr;
const char* in_name = nullptr;

namespace {
constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";
}  // namespace

int readLine() {
  for (;;) {
    lin = buf;
    if (!in) return 0;
    if (!std::fgets(buf, LINE_SIZE, in)) {
      if (std::feof(in)) return 0;
      int read_error = errno;
      error("Read error on sequence file%s", reasonLine(read_error, in_name).c_str());
    }
    // Editors on some systems begin a UTF-8 file with a byte-order mark,
    // which is invisible to the writer: it is no part of the first line.
    if (in_lin == 0 && std::strncmp(buf, UTF8_BOM, 3) == 0) lin += 3;
    // A file of more lines than an int counts keeps its last number rather
    // than wrapping to negative ones.
    if (in_lin < INT_MAX) ++in_lin;
    while (isSeqSpace(*lin)) ++lin;
    char* end = lin;
    while (*end && *end != '#') ++end;
    while (end > lin && isSeqSpace(end[-1])) --end;
    if (end == lin) continue;
    *end = 0;
    std::strcpy(buf_copy, lin);
    lin_copy = buf_copy;
    return 1;
  }
}

char* getWord() {
  while (isSeqSpace(*lin)) ++lin;
  if (!*lin) return nullptr;
  char* word = lin;
  while (*lin && !isSeqSpace(*lin)) ++lin;
  if (*lin) *lin++ = 0;
  return word;
}

void badSeq() { error("Bad sequence file content at line: %d\n  %s", in_lin, shownText(lin_copy).c_str()); }

void loadLine(const char* text) {
  if (text != buf) std::strcpy(buf, text);
  std::strcpy(buf_copy, buf);
  lin = buf;
  lin_copy = buf_copy;
}

void resetLineReader() {
  if (in && in != stdin) std::fclose(in);
  in = nullptr;
  in_lin = 0;
  std::memset(buf, 0, sizeof buf);
  std::memset(buf_copy, 0, sizeof buf_copy);
  lin = nullptr;
  lin_copy = nullptr;
  in_name = nullptr;
}

}  // namespace pelorin
