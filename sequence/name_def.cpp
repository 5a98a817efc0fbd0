#include "sequence/name_def.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/bed_files.h"
#include "core/fatal.h"
#include "core/quoting.h"
#include "sequence/line_reader.h"
#include "sequence/source.h"

namespace pelorin {

NameDef* nlist = nullptr;

namespace {

// The newest definition of each name, so that a lookup costs the same with a
// hundred thousand definitions as with four; nlist keeps them all, newest first.
std::unordered_map<std::string_view, NameDef*> newest;

// The definition being read: not in nlist until complete, and freed by the
// state reset when a fault ends the run half-way.
NameDef* pending = nullptr;

void freeDef(NameDef* def) {
  for (BlockDef* line = def->block; line;) {
    BlockDef* next = line->next;
    std::free(line->line);
    std::free(line);
    line = next;
  }
  std::free(def->name);
  std::free(def);
}

// The rest of the line must be exactly the single word given.
void expectSingleWord(const char* word) {
  const char* first = getWord();
  if (!first || std::strcmp(first, word) != 0) badSeq();
  if (getWord()) badSeq();
}

void readBlock(NameDef* def) {
  expectSingleWord("{");
  BlockDef** tail = &def->block;
  for (;;) {
    if (!readLine()) error("End-of-file within block definition (missing '}')");
    if (*lin == '}') {
      expectSingleWord("}");
      if (!def->block) error("Empty blocks not permitted, line %d:\n  %s", in_lin, shownText(lin_copy).c_str());
      return;
    }
    if (*lin != '+')
      error("All lines in the block must have relative time, line %d:\n  %s", in_lin, shownText(lin_copy).c_str());
    BlockDef* line = static_cast<BlockDef*>(CAlloc(sizeof(BlockDef)));
    *tail = line;
    tail = &line->next;
    line->line = StrDup(lin_copy);
  }
}

// The noise kind of a word of the form "pink/AMP", "white/AMP" or
// "brown/AMP", with the amplitude in amp; VOICE_OFF when it is none of them.
VoiceKind noiseKind(const char* word, double* amp, char* extra) {
  if (std::sscanf(word, "pink/%lf %c", amp, extra) == 1) return VOICE_PINK;
  if (std::sscanf(word, "white/%lf %c", amp, extra) == 1) return VOICE_WHITE;
  if (std::sscanf(word, "brown/%lf %c", amp, extra) == 1) return VOICE_BROWN;
  return VOICE_OFF;
}

// The kind of a word of the form "isoCARRIER+RATE/AMP" or
// "monoCARRIER+BEAT/AMP", the numbers read as the binaural form reads them;
// VOICE_OFF when it is neither.
VoiceKind pairedTone(const char* word, double* carrier, double* beat, double* amp, char* extra) {
  if (std::sscanf(word, "iso%lf%lf/%lf %c", carrier, beat, amp, extra) == 3) return VOICE_ISO;
  if (std::sscanf(word, "mono%lf%lf/%lf %c", carrier, beat, amp, extra) == 3) return VOICE_MONO;
  return VOICE_OFF;
}

constexpr std::string_view FILE_PREFIX = "file:";

// The path and amplitude of a word of the form "file:PATH/AMP": the path is
// all between the prefix and the last "/", and may not be empty. False when
// the word is not of that form.
bool bedParts(std::string_view word, std::string* path, double* amp) {
  std::size_t slash = word.rfind('/');
  if (slash == std::string_view::npos || slash <= FILE_PREFIX.size()) return false;
  std::string amp_text(word.substr(slash + 1));
  char extra = 0;
  if (std::sscanf(amp_text.c_str(), "%lf %c", amp, &extra) != 1 || !std::isfinite(*amp)) return false;
  *path = word.substr(FILE_PREFIX.size(), slash - FILE_PREFIX.size());
  return true;
}

// A word of the form "file:PATH/AMP" into a bed voice, its file taken into
// the run's beds.
bool readBedSpec(std::string_view word, Voice* voice) {
  std::string path;
  double amp = 0;
  if (!bedParts(word, &path, &amp)) return false;
  *voice = Voice{VOICE_FILE, amp * AMP_SCALE, 0, 0, addBedFile(path, seq_folder)};
  return true;
}

// One tone-spec word into a voice, without taking a bed into the run; false
// when it matches none of the forms or gives a number that is not finite.
bool parseToneSpec(const char* word, Voice* voice) {
  double a = 0, b = 0, c = 0;
  char extra = 0;
  if (std::string_view(word).starts_with(FILE_PREFIX)) {
    std::string path;
    return bedParts(word, &path, &a);
  }
  if (VoiceKind noise = noiseKind(word, &a, &extra); noise != VOICE_OFF) {
    if (!std::isfinite(a)) return false;
    *voice = Voice{noise, a * AMP_SCALE, 0, 0, 0};
  } else if (std::sscanf(word, "bell%lf/%lf %c", &a, &b, &extra) == 2) {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    *voice = Voice{VOICE_BELL, b * AMP_SCALE, a, 0, 0};
  } else if (VoiceKind tone = pairedTone(word, &a, &b, &c, &extra); tone != VOICE_OFF) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return false;
    *voice = Voice{tone, c * AMP_SCALE, a, b, 0};
  } else if (std::sscanf(word, "%lf%lf/%lf %c", &a, &b, &c, &extra) == 3) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return false;
    *voice = Voice{VOICE_BINAURAL, c * AMP_SCALE, a, b, 0};
  } else {
    return false;
  }
  return true;
}

bool readToneSpec(const char* word, Voice* voice) {
  if (std::string_view(word).starts_with(FILE_PREFIX)) return readBedSpec(word, voice);
  return parseToneSpec(word, voice);
}

bool isToneSpec(const std::string& word) {
  Voice scratch{};
  return parseToneSpec(word.c_str(), &scratch);
}

constexpr char TONE_SPEC_FORMS[] =
    "carrier+beat/amp, carrier-beat/amp, isocarrier+rate/amp, monocarrier+beat/amp, pink/amp, white/amp, "
    "brown/amp, bell+freq/amp, file:path/amp or -";

std::string quotedWord(const std::string& word) { return "\"" + shownText(word.c_str()) + "\""; }

// The word with every occurrence of from replaced by to (nothing for an empty to).
std::string replaced(std::string word, char from, const char* to) {
  std::string out;
  for (char c : word)
    if (c == from)
      out += to;
    else
      out += c;
  return out;
}

// The word after the one just read, left for the reader.
std::string nextWord() {
  const char* at = lin;
  while (*at && isSeqSpace(*at)) ++at;
  const char* end = at;
  while (*end && !isSeqSpace(*end)) ++end;
  return std::string(at, end);
}

// What is wrong with a word that is no tone-spec, when it is one of the
// mistakes people make: the word as it would be right. Else the forms.
std::string whatIsWrong(const std::string& word) {
  if (word == "iso" || word == "mono" || word == "bell" || word == "file:") {
    if (std::string joined = word + nextWord(); isToneSpec(joined))
      return "the kind and its numbers make one word, without a blank: " + quotedWord(joined);
    return "the kind and its numbers make one word, without a blank (iso200+10/20, mono200+10/20, bell+528/20, "
           "file:rain.flac/40)";
  }
  std::string lower = word;
  for (char& c : lower) {
    if (c < 'A' || (c > 'Z' && c < 'a') || c > 'z') break;
    if (c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower != word && isToneSpec(lower)) return "the kinds are written in lower case: " + quotedWord(lower);
  if (std::string plain = replaced(word, '%', ""); plain != word && isToneSpec(plain))
    return "an amplitude is a plain number of percent, without %: " + quotedWord(plain);
  if (std::string pointed = replaced(word, ',', "."); pointed != word && isToneSpec(pointed))
    return "a number takes a point, not a comma: " + quotedWord(pointed);
  if (isToneSpec(word + "/1")) {
    if (word.starts_with(FILE_PREFIX)) return "a sound file's amplitude follows its path: " + quotedWord(word + "/AMP");
    return "the amplitude is missing: " + quotedWord(word + "/AMP");
  }
  return TONE_SPEC_FORMS;
}

// Where a hint points: the sequence file's name and line; nothing for -i.
std::string hintPlace() {
  if (!in) return "";
  std::string name = !in_name || std::strcmp(in_name, "-") == 0 ? "standard input" : shownText(in_name);
  return name + ", line " + std::to_string(in_lin) + ": ";
}

// A tone-spec that does not parse: a terminal is also shown where it stands,
// which word it is, and what is wrong with it or the forms a tone-spec takes.
[[noreturn]] void badToneSpec(const char* word) {
  if (!tty_stderr) badSeq();
  error("Bad sequence file content at line: %d\n  %s\n  %s\"%s\" is no tone-spec: %s", in_lin,
        shownText(lin_copy).c_str(), hintPlace().c_str(), shownText(word).c_str(), whatIsWrong(word).c_str());
}

// Words after the eighth voice are dropped; a terminal is told so.
void noteDroppedWords(const char* first) {
  int more = 0;
  while (getWord()) ++more;
  if (!tty_stderr) return;
  std::string dropped = quotedWord(first);
  if (more == 0) dropped += " is";
  if (more > 0) dropped += " and " + std::to_string(more) + (more == 1 ? " more word are" : " more words are");
  std::fprintf(stderr, "%sa tone-set holds eight voices: %s dropped\n",
               in ? hintPlace().c_str() : "-i: ", dropped.c_str());
}

// A bell under -i never strikes: the day is one period, never begun; a
// terminal is told so.
void noteSilentBell(const char* word) {
  if (in || !tty_stderr) return;
  std::fprintf(stderr,
               "-i: \"%s\" never strikes: a bell strikes when a period with it begins, and -i plays one "
               "tone-set all day, which never begins; put the bell in a sequence file\n",
               shownText(word).c_str());
}

void readToneSet(NameDef* def) {
  for (int slot = 0; slot < VOICE_SLOTS; ++slot) {
    const char* word = getWord();
    if (!word) return;
    if (std::strcmp(word, "-") == 0) continue;
    if (!readToneSpec(word, &def->voices[slot])) badToneSpec(word);
    if (def->voices[slot].kind == VOICE_BELL) noteSilentBell(word);
  }
  if (const char* ninth = getWord()) noteDroppedWords(ninth);
}

}  // namespace

void readNameDef() {
  char* word = getWord();
  if (!word) badSeq();
  std::size_t len = std::strlen(word);
  if (word[len - 1] != ':') badSeq();
  word[len - 1] = 0;
  for (const char* c = word; *c; ++c)
    if (!isSeqAlnum(*c) && *c != '-' && *c != '_')
      error("Bad name \"%s\" in definition, line %d:\n  %s", shownText(word).c_str(), in_lin,
            shownText(lin_copy).c_str());
  pending = static_cast<NameDef*>(CAlloc(sizeof(NameDef)));
  pending->name = StrDup(word);
  if (*lin == '{')
    readBlock(pending);
  else
    readToneSet(pending);
  newest[pending->name] = pending;
  pending->next = nlist;
  nlist = pending;
  pending = nullptr;
}

NameDef* findName(const char* name) {
  auto found = newest.find(name);
  return found == newest.end() ? nullptr : found->second;
}

void resetNameDefs() {
  newest.clear();
  if (pending) freeDef(pending);
  pending = nullptr;
  while (nlist) {
    NameDef* next = nlist->next;
    freeDef(nlist);
    nlist = next;
  }
}

}  // namespace pelorin
