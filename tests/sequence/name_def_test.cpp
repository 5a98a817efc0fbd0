/*
 * Checks how one definition, a tone set or a block, is parsed into the list of names, and how
 * names are found there. Text is fed to the line reader, readLine loads a line, and readNameDef
 * turns it into a new head of nlist; capture reports how that ended, with status -1 for a normal
 * return and otherwise the exit status and the error text. The list, the bed files and the
 * reader's position are global, so the tests look at them before the next feed and reset them at
 * the end.
 */
#include "sequence/name_def.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bed_files.h"
#include "sequence/reading.h"
#include "sequence/source.h"

namespace pelorin {
namespace {

using seqtest::capture;
using seqtest::feed;
using seqtest::Outcome;

// A voice stores its amplitude on a scale where 100 percent is 4096, so one percent is 4096 / 100
// = 40.96 and an amplitude typed as 50 is stored as 2048.
constexpr double PERCENT = 40.96;

// An expected voice and the index it must have in the definition's voices; cases list only the
// slots that are on.
struct Slot {
  int slot;
  Voice voice;
};

// Reads the definition on the first significant line of text.
Outcome define(const std::string& text) {
  feed(text);
  return capture([] {
    // Reads a single definition: for a block, readNameDef itself reads on to the closing line, and
    // whatever follows stays in the reader for a test to look at.
    if (readLine()) readNameDef();
  });
}

// A "-" uses up a slot without sounding, so in "- pink/30 200+10/20" the pink noise lands in slot
// 1 and the tone in slot 2. The sign between carrier and beat belongs to the beat: 100-4 has beat
// -4.
TEST(ToneSet, FillsSlotsByWordPosition) {
  struct Case {
    const char* line;
    std::vector<Slot> on;  // every other slot is off and all zero
  } cases[] = {
      {"t: -", {}},
      {"t: - pink/30 200+10/20", {{1, {VOICE_PINK, 30 * PERCENT, 0, 0}}, {2, {VOICE_BINAURAL, 20 * PERCENT, 200, 10}}}},
      {"t: 100-4/100", {{0, {VOICE_BINAURAL, 4096, 100, -4}}}},
      {"t: 100+4/50", {{0, {VOICE_BINAURAL, 2048, 100, 4}}}},
      {"t: white/30 brown/12.5 pink/5",
       {{0, {VOICE_WHITE, 30 * PERCENT, 0, 0}},
        {1, {VOICE_BROWN, 12.5 * PERCENT, 0, 0}},
        {2, {VOICE_PINK, 5 * PERCENT, 0, 0}}}},
      {"t: bell+300/50 bell440/12.5", {{0, {VOICE_BELL, 2048, 300, 0}}, {1, {VOICE_BELL, 12.5 * PERCENT, 440, 0}}}},
      {"t: iso200+10/20 iso+200-10/20 mono300+7/50 mono300-0.5/1e1",
       {{0, {VOICE_ISO, 20 * PERCENT, 200, 10}},
        {1, {VOICE_ISO, 20 * PERCENT, 200, -10}},
        {2, {VOICE_MONO, 50 * PERCENT, 300, 7}},
        {3, {VOICE_MONO, 10 * PERCENT, 300, -0.5}}}},
      // The platform's number conversion, quirks included: exponents and hexadecimal.
      {"t: 2e2+1e1/2e1 0x10+0x1/0x32",
       {{0, {VOICE_BINAURAL, 20 * PERCENT, 200, 10}}, {1, {VOICE_BINAURAL, 50 * PERCENT, 16, 1}}}},
      // Huge finite numbers and negative values are kept as typed.
      {"t: -5-1e300/-1 pink/1e300",
       {{0, {VOICE_BINAURAL, -1 * PERCENT, -5, -1e300}}, {1, {VOICE_PINK, 1e300 * PERCENT, 0, 0}}}},
      // After the eighth slot nothing more is read, however it looks.
      {"t: - - - - - - - pink/8 not-a-voice {", {{7, {VOICE_PINK, 8 * PERCENT, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Outcome end = define(std::string(c.line) + "\n");
    ASSERT_EQ(end.status, -1) << end.err;
    ASSERT_NE(nlist, nullptr);
    EXPECT_STREQ(nlist->name, "t");
    EXPECT_EQ(nlist->block, nullptr);
    // Each case expects to be alone in the list, which relies on define starting from an empty
    // one.
    EXPECT_EQ(nlist->next, nullptr);
    for (int i = 0; i < VOICE_SLOTS; ++i) {
      // A zeroed Voice stands for every slot the case does not list, so leftovers in a skipped or
      // unused slot fail the comparison too.
      Voice want{};
      for (const Slot& s : c.on)
        if (s.slot == i) want = s.voice;
      const Voice& got = nlist->voices[i];
      EXPECT_EQ(got.kind, want.kind) << "slot " << i;
      EXPECT_DOUBLE_EQ(got.amp, want.amp) << "slot " << i;
      EXPECT_DOUBLE_EQ(got.carrier, want.carrier) << "slot " << i;
      EXPECT_DOUBLE_EQ(got.beat, want.beat) << "slot " << i;
    }
  }
  resetState();
}

// Numbers must be finite after conversion: "1e999" overflows to infinity and is refused like
// "inf", while the 1e300 of the test above passes.
TEST(ToneSet, RejectsMalformedAndNonFiniteSpecs) {
  const char* specs[] = {
      "pink/30x",     "pink/30/",      "pink/",       "pink30",         "200+10",       "200/20",
      "200+10/20x",   "200+10/20/",    "bell300",     "bell/20",        "bell300/20x",  "{",
      "pink/inf",     "pink/nan",      "pink/1e999",  "inf+10/20",      "200+nan/20",   "200+10/-inf",
      "bellinf/20",   "bell300/nan",   "1e999+1/1",   "200+1e400/1",    "white/30x",    "brown/30/",
      "white/",       "brown30",       "white/nan",   "brown/inf",      "Brown/30",     "whites/30",
      "iso200/20",    "iso200+10",     "iso+10/20x",  "isoinf+1/2",     "iso200+nan/2", "iso 200+10/20",
      "Iso200+10/20", "mono200/20",    "mono200+10/", "mono200+10/20/", "monoinf+1/2",  "mono200+1/1e999",
      "mon200+10/20", "iso200+10/20x", "file:/40",    "file:x.flac",    "file:x.flac/", "file:x/40x",
      "file:x/nan",   "file:/",        "File:x/40",   "file:",
  };
  for (const char* spec : specs) {
    SCOPED_TRACE(spec);
    // A good voice comes first, so the empty list checked below shows that one bad word discards
    // the whole definition, not just its own slot.
    std::string line = std::string("t: 200+10/20 ") + spec;
    // The empty first line makes the reported line number 2, and the trailing comment checks that
    // the message quotes the line without its comment and the spaces before it.
    Outcome end = define("\n" + line + "  # note\n");
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, "Bad sequence file content at line: 2\n  " + line + "\n");
    EXPECT_EQ(nlist, nullptr);
  }
  resetState();
}

// A bed's path is everything between "file:" and the last "/"; each path is
// one file, numbered as first named, and a relative one is found from the
// sequence file's folder.
TEST(ToneSet, ReadsABedsPathAndAmplitude) {
  struct Case {
    const char* folder;
    const char* line;
    // The two lists differ when a folder is set: written keeps the path as typed, found has the
    // folder put before a relative path. A folder that already ends in "/" gets no second one.
    std::vector<std::string> written, found;  // the files, in their numbers' order
    std::vector<int> beds;                    // the file of each slot
    double amp0;                              // slot 0's amplitude, in percent
  } cases[] = {
      {"", "t: file:sounds/rain.flac/40", {"sounds/rain.flac"}, {"sounds/rain.flac"}, {0}, 40},
      {"",
       "t: file:a/b/c.wav/12.5 file:d.ogg/1 file:a/b/c.wav/3",
       {"a/b/c.wav", "d.ogg"},
       {"a/b/c.wav", "d.ogg"},
       {0, 1, 0},
       12.5},
      {"sessions",
       "t: file:rain.flac/100 file:/abs/sea.mp3/5",
       {"rain.flac", "/abs/sea.mp3"},
       {"sessions/rain.flac", "/abs/sea.mp3"},
       {0, 1},
       100},
      {"/", "t: file:x.wav/0", {"x.wav"}, {"/x.wav"}, {0}, 0},
      {"s/", "t: file:x:y/z.wav//-2", {"x:y/z.wav/"}, {"s/x:y/z.wav/"}, {0}, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    feed(std::string(c.line) + "\n");
    // The folder has to be set between feeding the text and reading the definition, which is why
    // this test does not go through define.
    seq_folder = c.folder;  // as the sequence file's reading sets it
    Outcome end = capture([] {
      if (readLine()) readNameDef();
    });
    ASSERT_EQ(end.status, -1) << end.err;
    // A path named again adds no file: the case with three voices and a repeated "a/b/c.wav" has
    // two files, and its slots refer to 0, 1, 0.
    ASSERT_EQ(bed_files.size(), c.written.size());
    for (std::size_t f = 0; f < bed_files.size(); ++f) {
      EXPECT_EQ(bed_files[f].written, c.written[f]);
      EXPECT_EQ(bed_files[f].path, c.found[f]);
    }
    // Since the last "/" is the divider, "file:x:y/z.wav//-2" has the path "x:y/z.wav/" and the
    // amplitude -2; colons and earlier slashes stay in the path.
    for (std::size_t slot = 0; slot < c.beds.size(); ++slot) {
      EXPECT_EQ(nlist->voices[slot].kind, VOICE_FILE);
      EXPECT_EQ(nlist->voices[slot].bed, c.beds[slot]);
    }
    EXPECT_DOUBLE_EQ(nlist->voices[0].amp, c.amp0 * PERCENT);
  }
  resetState();
}

std::vector<std::string> blockLines(const NameDef* def) {
  std::vector<std::string> lines;
  for (const BlockDef* line = def->block; line; line = line->next) lines.emplace_back(line->line);
  return lines;
}

// Body lines are kept as text with indentation, comments and blank lines removed. Their content is
// not parsed at this point, so "+ anything at all" is accepted because it begins with a plus sign.
TEST(BlockDefinition, StoresItsBodyLinesInFileOrder) {
  Outcome end = define(
      "dusk: {   # opens\n"
      "  +00:00 alpha   # first\n"
      "\n"
      "# between\n"
      "+00:30 == beta ->\n"
      "+ anything at all\n"
      "}  # closes\n"
      "after\n");
  ASSERT_EQ(end.status, -1) << end.err;
  ASSERT_NE(nlist, nullptr);
  EXPECT_STREQ(nlist->name, "dusk");
  EXPECT_EQ(blockLines(nlist), (std::vector<std::string>{"+00:00 alpha", "+00:30 == beta ->", "+ anything at all"}));
  // A block shares the NameDef type with tone sets, but its voices all stay off.
  for (const Voice& v : nlist->voices) EXPECT_EQ(v.kind, VOICE_OFF);
  ASSERT_EQ(readLine(), 1);  // the reader stands right after the closing line
  EXPECT_STREQ(lin, "after");
  EXPECT_EQ(in_lin, 8);
  resetState();
}

TEST(BlockDefinition, OpensOnlyWithOneWhiteSpaceBeforeTheBrace) {
  Outcome tab = define("b:\t{\n+0:0 a\n}\n");
  ASSERT_EQ(tab.status, -1) << tab.err;
  // This must be checked before the second define, which replaces the list.
  EXPECT_NE(nlist->block, nullptr);
  Outcome two = define("b:  {\n");
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Bad sequence file content at line: 1\n  b:  {\n");
  resetState();
}

TEST(BlockDefinition, FailuresNameTheLine) {
  struct Case {
    const char* text;
    const char* err;
  } cases[] = {
      {"b: { x\n", "Bad sequence file content at line: 1\n  b: { x\n"},
      {"b: {{\n+0:0 a\n}\n", "Bad sequence file content at line: 1\n  b: {{\n"},
      {"b: {\n+0:0 a\n", "End-of-file within block definition (missing '}')\n"},
      {"b: {\n\n# only comments\n", "End-of-file within block definition (missing '}')\n"},
      {"b: {\n+0:0 a\n} x\n", "Bad sequence file content at line: 3\n  } x\n"},
      {"b: {\n+0:0 a\n}}\n", "Bad sequence file content at line: 3\n  }}\n"},
      {"b: {\n+0:0 a\n},\n", "Bad sequence file content at line: 3\n  },\n"},
      {"b: {\n\n# none\n}\n", "Empty blocks not permitted, line 4:\n  }\n"},
      {"b: {\n} x\n", "Bad sequence file content at line: 2\n  } x\n"},  // the form before the emptiness
      {"b: {\n+0:0 a\n  00:10 a  # abs\n}\n", "All lines in the block must have relative time, line 3:\n  00:10 a\n"},
      {"b: {\nc: {\n", "All lines in the block must have relative time, line 2:\n  c: {\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome end = define(c.text);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, c.err);
    // A block that fails halfway leaves no entry, even when some of its lines had already been
    // read.
    EXPECT_EQ(nlist, nullptr);
  }
  resetState();
}

// Lines that a sequence file cannot deliver to the definition parser, since
// only lines of the form "name: ..." reach it; a caller may still hand it one.
TEST(NameWord, MustEndInAColonAndUseNameCharacters) {
  // The name is the whole first word less its final colon, so "a:b:" is the name "a:b", whose
  // inner colon is not a name character. Without a final colon the line is bad content instead of
  // a bad name.
  struct Case {
    const char* line;
    const char* err;
  } cases[] = {
      {"bad.name: 1+1/1", "Bad name \"bad.name\" in definition, line 0:\n  bad.name: 1+1/1\n"},
      {"caf\xe9: -", "Bad name \"caf\xe9\" in definition, line 0:\n  caf\xe9: -\n"},
      {"nocolon 1+1/1", "Bad sequence file content at line: 0\n  nocolon 1+1/1\n"},
      {"a:b: -", "Bad name \"a:b\" in definition, line 0:\n  a:b: -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    resetState();
    loadLine(c.line);
    Outcome end = capture([] { readNameDef(); });
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.err, c.err);
  }
  resetState();
  loadLine("   ");
  // The five spaces are the message's indent of two followed by the three of the line itself.
  EXPECT_EQ(capture([] { readNameDef(); }).err, "Bad sequence file content at line: 0\n     \n");
  resetState();
  // A name may begin with a digit and may contain hyphens and underscores.
  loadLine("9-_Az: -");
  EXPECT_EQ(capture([] { readNameDef(); }).status, -1);
  EXPECT_STREQ(nlist->name, "9-_Az");
  resetState();
}

// A second definition of "a" does not replace the first but is put in front of it. The search
// starts at the head, so it finds the newer one, with carrier 200, while the older stays at the
// end of the list.
TEST(NameList, NewestDefinitionFirstAndFoundFirst) {
  Outcome end = seqtest::readRaw("a: 100+1/1\nb: {\n+0:0 a\n}\na: 200+2/2\n");
  ASSERT_EQ(end.status, -1) << end.err;
  ASSERT_NE(nlist, nullptr);
  std::vector<std::string> names;
  for (const NameDef* def = nlist; def; def = def->next) names.emplace_back(def->name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(findName("a"), nlist);
  EXPECT_DOUBLE_EQ(findName("a")->voices[0].carrier, 200);
  EXPECT_EQ(findName("b"), nlist->next);
  EXPECT_EQ(findName("A"), nullptr);  // letter case counts
  EXPECT_EQ(findName("c"), nullptr);
  resetState();
}

}  // namespace
}  // namespace pelorin
