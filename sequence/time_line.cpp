/*
 * Turns a time line of the sequence into periods of the ring. readTimeLine takes words off the
 * loaded line in order: time, optional fade marker, name. A tone-set name appends a period and a
 * transition slot; a block name makes expandBlock load its body lines one by one behind the same
 * time word and call readTimeLine again, so the two recurse through nested blocks. The latest
 * absolute time, the line count and the stack of open blocks carry over between these calls until
 * resetTimeLines clears them.
 */
#include "sequence/time_line.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/quoting.h"
#include "core/records.h"
#include "core/timeofday.h"
#include "sequence/line_reader.h"
#include "sequence/name_def.h"
#include "timeline/ring.h"

namespace pelorin {

int fast_tim0 = -1;
int fast_tim1 = -1;

namespace {

int last_abs_time = -1;  // the latest absolute time or NOW; relative times count from it

// Blocks that use other blocks several times multiply their lines at every
// level: a few hundred bytes could ask for billions of periods and exhaust the
// memory of the machine. No sequence written for a day needs more than this.
constexpr int GENERATED_LINES_MAX = 200000;
// Counts over the whole sequence and at every nesting level: a block of 10 lines that each name a
// block of 10 lines adds 110.
int generated_lines = 0;

// The blocks being expanded, outermost first: a block met again is a cycle.
std::vector<const NameDef*> expanding;

// Keeps a block on the stack just while its body is read, so it may be used twice in a row but not
// inside itself.
struct ExpansionGuard {
  explicit ExpansionGuard(const NameDef* block) { expanding.push_back(block); }
  ~ExpansionGuard() { expanding.pop_back(); }
};

// Adds the word up from left to right, wrapping at a day: 23:50+00:20 gives 00:10. Relative parts
// leave last_abs_time alone, so after 12:00+00:30 a word +00:10 means 12:10, not 12:40.
int readTimeWord(const char* word) {
  const char* at = word;
  bool have_time = false;
  int time = 0;
  if (std::strncmp(at, "NOW", 3) == 0) {
    time = last_abs_time = now;
    have_time = true;
    at += 3;
  }
  while (*at) {
    bool relative = *at == '+';
    if (relative) {
      if (!have_time) {
        if (last_abs_time < 0)
          error("Relative time without previous absolute time, line %d:\n  %s", in_lin, shownText(lin_copy).c_str());
        time = last_abs_time;
        have_time = true;
      }
      ++at;
    } else if (have_time) {
      badTime(word);  // an absolute time may only open a word
    }
    int value = 0;
    int used = readTime(at, &value);
    if (used == 0) badTime(word);
    at += used;
    if (relative) {
      time = (time + value) % DAY_MS;
    } else {
      time = last_abs_time = value;
      have_time = true;
    }
  }
  return time;
}

bool isFadeIn(char c) { return c == '<' || c == '-' || c == '='; }
bool isFadeOut(char c) { return c == '>' || c == '-' || c == '='; }

int fadeCode(char c) {
  if (c == '<' || c == '>') return FADE_SILENCE;
  return c == '-' ? FADE_MATCH : FADE_BLEND;
}

void expandBlock(const NameDef* block, const char* time_word) {
  for (const NameDef* open : expanding)
    if (open == block)
      error("Block \"%s\" uses itself, line %d:\n  %s", shownText(block->name).c_str(), in_lin,
            shownText(lin_copy).c_str());
  ExpansionGuard guard(block);
  // Both are copied before the loop overwrites buf and loads generated lines: the same word has to
  // open every body line, and the messages below quote the line that used the block.
  const std::string word(time_word);
  const std::string using_line(lin_copy);
  for (const BlockDef* line = block->block; line; line = line->next) {
    if (word.size() + std::strlen(line->line) > LINE_SIZE - 1)
      error("Generated line too long, line %d:\n  %s", in_lin, shownText(using_line.c_str()).c_str());
    if (++generated_lines > GENERATED_LINES_MAX)
      error("Blocks generate more than %d time lines, line %d:\n  %s", GENERATED_LINES_MAX, in_lin,
            shownText(using_line.c_str()).c_str());
    std::strcpy(buf, word.c_str());
    // With the word 12:00, a body line that begins with +00:05 is read as 12:00+00:05.
    std::strcat(buf, line->line);
    loadLine(buf);
    readTimeLine();
  }
}

void appendToneSet(const NameDef* set, int time, int fade_in, int fade_out) {
  Period* period = appendPeriod();
  period->time = time;
  period->fade_in = fade_in;
  period->fade_out = fade_out;
  std::memcpy(period->start, set->voices, sizeof period->start);
  std::memcpy(period->end, set->voices, sizeof period->end);
  // The transition slot stays pending unless "->" follows the name; any other word there is an
  // error.
  Period* slot = appendPeriod();
  slot->fade_in = TRANS_PENDING;
  const char* word = getWord();
  if (!word) return;
  if (std::strcmp(word, "->") != 0) badSeq();
  slot->fade_in = TRANS_SLIDE;
  slot->time = time;
}

}  // namespace

void badTime(const char* word) {
  error("Badly constructed time \"%s\", line %d:\n  %s", shownText(word).c_str(), in_lin, shownText(lin_copy).c_str());
}

void readTimeLine() {
  char* time_word = getWord();
  if (!time_word) badSeq();
  int time = readTimeWord(time_word);
  if (fast_tim0 < 0) fast_tim0 = time;
  fast_tim1 = time;

  char* name = getWord();
  if (!name) badSeq();
  int fade_in = FADE_MATCH, fade_out = FADE_MATCH;
  if (!isSeqLetter(name[0])) {
    // The order of the tests matters: a one-character word fails at its terminator, before name[2]
    // is read.
    if (!isFadeIn(name[0]) || !isFadeOut(name[1]) || name[2] != 0) badSeq();
    fade_in = fadeCode(name[0]);
    fade_out = fadeCode(name[1]);
    name = getWord();
    if (!name) badSeq();
  }
  const NameDef* def = findName(name);
  if (!def)
    error("Name \"%s\" not defined, line %d:\n  %s", shownText(name).c_str(), in_lin, shownText(lin_copy).c_str());
  if (def->block)
    expandBlock(def, time_word);
  else
    appendToneSet(def, time, fade_in, fade_out);
}

void resetTimeLines() {
  freeRing();
  expanding.clear();
  generated_lines = 0;
  fast_tim0 = fast_tim1 = -1;
  last_abs_time = -1;
}

}  // namespace pelorin
