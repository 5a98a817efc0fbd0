// Sequence files on the built binary: input that is malformed, on purpose or
// by accident, ends with the reader's one message, its line number and the
// quoted line; input that reads cleanly lists as written.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string SETS = "a: 200+10/20\nb: 300-4/30 pink/5\n";
const std::string TONE = "a: 200+10/20\n";
const std::string ONE_PERIOD = "* 00:00:00 200.00+10.00/20.00\n  00:00:00  ::               \n\n";

std::string bad(int line, const std::string& text) {
  return "Bad sequence file content at line: " + std::to_string(line) + "\n  " + text + "\n";
}
std::string badTime(const std::string& word, int line, const std::string& text) {
  return "Badly constructed time \"" + word + "\", line " + std::to_string(line) + ":\n  " + text + "\n";
}
std::string noName(const std::string& name, int line, const std::string& text) {
  return "Name \"" + name + "\" not defined, line " + std::to_string(line) + ":\n  " + text + "\n";
}
std::string withLine(const std::string& message, int line, const std::string& text) {
  return message + ", line " + std::to_string(line) + ":\n  " + text + "\n";
}

// A chain of blocks, each using the next at relative time step, the last
// using the tone-set a; the time line uses the first at time start.
std::string nestedBlocks(int depth, const std::string& start, const std::string& step) {
  std::string seq = TONE;
  for (int i = 0; i < depth; ++i)
    seq +=
        "b" + std::to_string(i) + ": {\n" + step + " " + (i + 1 < depth ? "b" + std::to_string(i + 1) : "a") + "\n}\n";
  return seq + start + " b0\n";
}

// The line quoted when the chain no longer fits a line of 4095 characters: the
// generated line that names the block that does not fit.
std::string tooDeep(int depth, const std::string& start, const std::string& step) {
  std::string word = start;
  std::string quoted = start + " b0";
  for (int i = 0;; ++i) {
    std::string body = step + " b" + std::to_string(i + 1);
    if (word.size() + body.size() > 4095) break;
    quoted = word + body;
    word += step;
  }
  return withLine("Generated line too long", 1 + 3 * depth + 1, quoted);
}

// Blocks c0 to c(length - 1), each using the next and the last the first.
std::string blockCycle(int length, const std::string& start, const std::string& step) {
  std::string seq = TONE;
  for (int i = 0; i < length; ++i)
    seq += "c" + std::to_string(i) + ": {\n" + step + " c" + std::to_string((i + 1) % length) + "\n}\n";
  return seq + start + " c0\n";
}

// The message quotes the line that names the first block again.
std::string cycleMessage(int length, const std::string& start, const std::string& step) {
  std::string word = start;
  for (int i = 0; i < length; ++i) word += step;
  return withLine("Block \"c0\" uses itself", 1 + 3 * length + 1, word + " c0");
}

// Blocks that use the next block twice, 30 levels deep, would ask for 2^30
// time lines from a file of a few hundred bytes.
std::string doublingBlocks() {
  std::string seq = TONE;
  for (int i = 0; i < 30; ++i) {
    std::string next = i + 1 < 30 ? "b" + std::to_string(i + 1) : "a";
    seq += "b" + std::to_string(i) + ": {\n+00:00 " + next + "\n+00:00 " + next + "\n}\n";
  }
  return seq + "00:00 b0\n";
}

// A block of a thousand lines used uses times: exactly the bound at 200.
std::string thousandLineBlockUsed(int uses) {
  std::string seq = TONE + "k: {\n";
  for (int i = 0; i < 1000; ++i) seq += "+00:00 a\n";
  seq += "}\n";
  for (int i = 0; i < uses; ++i) seq += "00:00 k\n";
  return seq;
}

// 99,998 lines of redefinitions and comments, then the line that plays the
// last definition, or names one never defined.
std::string hundredThousandLines(const std::string& played) {
  std::string seq;
  for (int i = 0; i < 49999; ++i)
    seq += "a: " + std::to_string(100 + i % 50) + "+10/20\n# note " + std::to_string(i) + "\n";
  return seq + "a: 200+10/20\n00:00 " + played + "\n";
}

struct SeqCase {
  const char* what;
  std::string sequence;
  std::string err;
  int status = 1;
  std::string out = "";
  bool err_is_prefix = false;  // the message starts with err
};

void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.what; }

// The case's words run together, each capitalised: a test name.
std::string nameOf(const testing::TestParamInfo<SeqCase>& info) {
  std::string name;
  bool word_start = true;
  for (const char* p = info.param.what; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      word_start = false;
    } else {
      word_start = true;
    }
  }
  return name;
}

const std::string REL = "Relative time without previous absolute time";
const std::string BLOCK = "blk: {\n+00:00 a\n+00:10 nosuch\n}\n";            // lines 3 to 6 after SETS
const std::string LONG_BODY = "+00:00 a -> " + std::string(4091 - 12, 'x');  // 4091 characters
const std::string ELF_WORD = std::string(
    "\x7f"
    "ELF\x02\x01\x01",
    7);
const std::string TEN_MB(10000000, 'x');
const std::string X4095(4095, 'x');

// Pieces of at most 4095 characters that a line of len characters (newline
// included) is read in.
long long piecesOf(long long len) { return (len + 4094) / 4095; }

// Every way a sequence can be malformed, from a word out of place to files
// that were never text and sizes far beyond what anyone writes by hand. Most
// end with status 1, their one message and nothing on standard output; the
// rest show what the reader makes of them in the listing.
const std::vector<SeqCase> MALFORMED = {

    // Definitions.
    {"opener with more words", SETS + "c: { a\n", bad(3, "c: { a")},
    {"two blanks before the brace", "c:  {\n", bad(1, "c:  {")},
    {"end of file in a block", SETS + "c: {\n+00:00 a\n\n# end\n",
     "End-of-file within block definition (missing '}')\n"},
    {"closing line with a word", SETS + "c: {\n+00:00 a\n} a\n", bad(5, "} a")},
    {"closing word with more", SETS + "c: {\n+00:00 a\n}}\n", bad(5, "}}")},
    {"empty block", SETS + "c: {\n\n  # nothing\n}  # done\n", withLine("Empty blocks not permitted", 6, "}")},
    {"absolute time in a block", SETS + "c: {\n+00:00 a\n\t00:10 b\n}\n",
     withLine("All lines in the block must have relative time", 5, "00:10 b")},
    {"tone-spec with a trailing letter", "c: 200+10/20 pink/30x\n", bad(1, "c: 200+10/20 pink/30x")},
    {"pink with a second slash", "c: pink/30/2\n", bad(1, "c: pink/30/2")},
    {"binaural without amplitude", "c: 200+10\n", bad(1, "c: 200+10")},
    {"binaural without beat", "c: 200/10\n", bad(1, "c: 200/10")},
    {"infinite amplitude", "c: pink/inf\n", bad(1, "c: pink/inf")},
    {"nan carrier", "c: nan+1/1\n", bad(1, "c: nan+1/1")},
    {"beat beyond the double range", "c: 200+1e999/1\n", bad(1, "c: 200+1e999/1")},
    {"bell with minus infinity", "c: bell-inf/1\n", bad(1, "c: bell-inf/1")},
    // Time lines.
    {"time word alone", SETS + "12:00\n", bad(3, "12:00")},
    {"fade marker without name", SETS + "12:00 <>\n", bad(3, "12:00 <>")},
    {"first time is relative", SETS + "\n# c\n+00:10 a\n", withLine(REL, 5, "+00:10 a")},
    {"hour 24", SETS + "24:00 a\n", badTime("24:00", 3, "24:00 a")},
    {"minute 60", SETS + "12:60 a\n", badTime("12:60", 3, "12:60 a")},
    {"second 60", SETS + "12:00:60 a\n", badTime("12:00:60", 3, "12:00:60 a")},
    {"three-digit hour", SETS + "123:00 a\n", badTime("123:00", 3, "123:00 a")},
    {"absolute after NOW", SETS + "NOW12:00 a\n", badTime("NOW12:00", 3, "NOW12:00 a")},
    {"NOW then junk", SETS + "NOWx a\n", badTime("NOWx", 3, "NOWx a")},
    {"two absolute times", SETS + "12:00-01:00 a\n", badTime("12:00-01:00", 3, "12:00-01:00 a")},
    {"absolute after a relative", SETS + "12:00+01:0013:00 a\n", badTime("12:00+01:0013:00", 3, "12:00+01:0013:00 a")},
    {"plus with no time", SETS + "12:00+ a\n", badTime("12:00+", 3, "12:00+ a")},
    {"trailing junk on a time", SETS + "NOW+00:10x a\n", badTime("NOW+00:10x", 3, "NOW+00:10x a")},
    {"fade marker alone", SETS + "12:00 < a\n", bad(3, "12:00 < a")},
    {"fade marker reversed", SETS + "12:00 >< a\n", bad(3, "12:00 >< a")},
    {"fade marker too long", SETS + "12:00 <>> a\n", bad(3, "12:00 <>> a")},
    {"name beginning with a digit", SETS + "12:00 1a\n", bad(3, "12:00 1a")},
    {"undefined name", SETS + "12:00 c\n", noName("c", 3, "12:00 c")},
    {"letter case counts", SETS + "12:00 A\n", noName("A", 3, "12:00 A")},
    {"defined only below", SETS + "12:00 c\nc: 100+1/1\n", noName("c", 3, "12:00 c")},
    {"word after the name", SETS + "12:00 a b\n", bad(3, "12:00 a b")},
    {"blank before the colon", "a : 200+10/20\n", badTime("a", 1, "a : 200+10/20")},
    {"nothing after the colon", "a:200+10/20\n", badTime("a:200+10/20", 1, "a:200+10/20")},
    {"colon at the end", "a:\n", badTime("a:", 1, "a:")},
    // Lines generated from blocks: the using line's number, the generated line.
    {"undefined name in a block", SETS + BLOCK + "\n12:00 blk\n", noName("nosuch", 8, "12:00+00:10 nosuch")},
    {"bad time in a block", SETS + "c: {\n+00:61 a\n}\n12:00 c\n", badTime("12:00+00:61", 6, "12:00+00:61 a")},
    {"relative block before any time", SETS + "c: {\n+00:00 a\n}\n+00:10 c\n", withLine(REL, 6, "+00:10 c")},
    {"block uses itself", SETS + "c: {\n+00:00 a\n+00:10 c\n}\n\n12:00 c\n",
     withLine("Block \"c\" uses itself", 8, "12:00+00:10 c")},
    {"blocks use each other", SETS + "c: {\n+00:01 d\n}\nd: {\n+00:02 a\n+00:03 e\n}\ne: {\n+00:04 c\n}\n12:00 c\n",
     withLine("Block \"c\" uses itself", 13, "12:00+00:01+00:03+00:04 c")},
    {"generated line one too long", SETS + "c: {\n" + LONG_BODY + "\n}\n12:00 c\n",
     withLine("Generated line too long", 6, "12:00 c")},
    {"nested generated line too long", SETS + "c: {\n+0:0 d\n}\nd: {\n" + LONG_BODY + "\n}\n1:00 c\n",
     withLine("Generated line too long", 9, "1:00+0:0 d")},
    // A sequence that never plays anything.
    {"empty file", "", "No tone-set time lines in sequence\n"},
    {"comments only", "# nothing\n\n   # here\n", "No tone-set time lines in sequence\n"},
    {"definitions only", SETS + "c: {\n+00:00 a\n}\n", "No tone-set time lines in sequence\n"},
    // A NUL ends the line's text: what follows it on the line is never seen.
    {"NulEndsTheLine", std::string("a: 200+10/20\0 not a voice\n00:00 a\0 ->\n", 38), "", 0, ONE_PERIOD},
    {"NulLineIsBlankButCounted", std::string("\0 x y z\n+00:10 a\n", 17), withLine(REL, 2, "+00:10 a")},
    {"NulInsideABlock", std::string("b: {\n+00:00 a\0 junk\n\0}\n}\n", 25) + TONE + "00:00 b\n", "", 0, ONE_PERIOD},
    {"nothing but NUL bytes", std::string(10000, '\0'), "No tone-set time lines in sequence\n"},
    {"NUL bytes hide the rest of each line", std::string("a: 200+10/20\0junk\n00:00 a\0 b\n\0+00:00 zz\n", 40), "", 0,
     ONE_PERIOD},
    // Files that are not text: an executable's first word runs up to the NUL after its ident bytes.
    {"ElfHeader", ELF_WORD + std::string("\0\0\0\0\0\0\0\0\0\x02\0>\0\n", 14), badTime(ELF_WORD, 1, ELF_WORD)},
    {"GzipHeader", std::string("\x1f\x8b\x08\0\xde\xad\xbe\xef\n", 9), badTime("\x1f\x8b\x08", 1, "\x1f\x8b\x08")},
    {"Utf16Text",
     std::string("\xff\xfe"
                 "a\0:\0 \0001\0",
                 10),
     badTime("\xff\xfe"
             "a",
             1,
             "\xff\xfe"
             "a")},
    {"HighBytesAreNotLetters", "\xe4\xf6: 200+10/20\n00:00 \xe4\xf6\n", badTime("\xe4\xf6:", 1, "\xe4\xf6: 200+10/20")},
    // Lines far beyond the buffer are read in pieces of 4095 characters, and each piece counts as a line.
    {"hundred kilobyte word", TONE + std::string(100000, 'w') + "\n00:00 a\n",
     badTime(std::string(4095, 'w'), 2, std::string(4095, 'w'))},
    {"hundred kilobytes of blanks count as their pieces", TONE + std::string(100000, ' ') + "\n00:00 zz\n",
     noName("zz", 1 + 25 + 1, "00:00 zz")},
    {"TenMegabytesOfBlanks", std::string(10000000, ' ') + "\n00:00 nosuch\n",
     noName("nosuch", static_cast<int>(piecesOf(10000001)) + 1, "00:00 nosuch")},
    {"TenMegabyteWord", TONE + TEN_MB + "\n00:00 a\n", badTime(X4095, 2, X4095)},
    // A comment ends with its piece: the rest of a long comment line is read as a line of its own.
    {"TenMegabyteComment", TONE + "# " + TEN_MB + "\n00:00 a\n", badTime(X4095, 3, X4095)},
    {"TenMegabyteCommentThatEndsInBlanks",
     TONE + "#" + std::string(4094, 'x') + std::string(10000000, ' ') + "\n00:00 a\n", "", 0, ONE_PERIOD},
    {"hundred thousand lines", hundredThousandLines("a"), "", 0, ONE_PERIOD},
    {"fault on line hundred thousand", hundredThousandLines("b"), noName("b", 100000, "00:00 b")},
    // Numbers at the edges.
    {"NegativeZero", "a: -0-0/-0 pink/-0\n-0:-0 a\n", "", 0,
     "* 00:00:00 -0.00-0.00/-0.00 pink/-0.00\n  00:00:00  ::" + std::string(13, ' ') + "  ::" + std::string(7, ' ') +
         "\n\n"},
    {"BeyondTheDoubleRange", "a: 1e309+1/1\n00:00 a\n", bad(1, "a: 1e309+1/1")},
    {"HugeTimeNumbers", TONE + "99999999999:00 a\n", badTime("99999999999:00", 2, "99999999999:00 a")},
    // Blocks nested deep: each level adds its relative time to the time word.
    // A thousand levels fit a line with the shortest relative time, 3 + 1000 x 4
    // characters of time word and the name; 600 levels of "+00:00" fit too.
    {"blocks nested a thousand levels with the shortest time", nestedBlocks(1000, "0:0", "+0:0"), "", 0, ONE_PERIOD},
    {"blocks nested six hundred levels", nestedBlocks(600, "00:00", "+00:00"), "", 0, ONE_PERIOD},
    {"blocks nested a thousand levels overflow the line", nestedBlocks(1000, "00:00", "+00:00"),
     tooDeep(1000, "00:00", "+00:00")},
    // A cycle is found whatever its length.
    {"cycle of five hundred blocks", blockCycle(500, "0:0", "+0:0"), cycleMessage(500, "0:0", "+0:0")},
    {"cycle of three hundred blocks", blockCycle(300, "00:00", "+00:00"), cycleMessage(300, "00:00", "+00:00")},
    // Blocks that multiply their lines stop at the bound with a message
    // instead of taking all the memory there is; exactly as many lines as
    // the bound allows still play.
    {"blocks doubling thirty times stop at the bound", doublingBlocks(),
     "Blocks generate more than 200000 time lines, line 122:\n  00:00+00:00", 1, "", true},
    {"blocks generating exactly the bound", thousandLineBlockUsed(200), "", 0, ONE_PERIOD},
    {"blocks generating one line over the bound", thousandLineBlockUsed(201),
     withLine("Blocks generate more than 200000 time lines", 1204, "00:00 k")},
};

class MalformedInput : public testing::TestWithParam<SeqCase> {};

TEST_P(MalformedInput, EndsWithItsMessage) {
  const SeqCase& c = GetParam();
  RunResult r = runPelorin({"-D", writeFile("case.seq", c.sequence)});
  EXPECT_EQ(r.status, c.status);
  if (c.err_is_prefix) {
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  } else {
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, MalformedInput, testing::ValuesIn(MALFORMED), nameOf);

// Sequences that read cleanly, checked through their whole listing.
TEST(SequenceListing, ReadsAsWritten) {
  const std::string BODY_4090 = "+00:00 a -> " + std::string(4090 - 12, 'x');
  struct Case {
    const char* what;
    std::string sequence;
    std::string listing;
  } cases[] = {
      {"CRLF, comments and blank lines", "\r\n# c\r\n  a: 200+10/20   # tone\r\n\r\n00:00 a\r\n", ONE_PERIOD},
      {"comment inside the last word", "a: 200+10/20#pink/30\n00:00 a#->\n", ONE_PERIOD},
      {"a generated line of exactly 4095 characters", "a: 200+10/20\nc: {\n" + BODY_4090 + "\n}\n00:00 c\n",
       ONE_PERIOD},
      {"immediate block opener with a comment", "a: 200+10/20\nc: {# opens\n+00:00 a\n}# closes\n00:00 c\n",
       ONE_PERIOD},
      {"a 100 KB line that is mostly comment", "a: 200+10/20\n00:00 a #" + std::string(100000, '#') + "\n", ONE_PERIOD},
      {"no newline at the end", "a: 200+10/20\n00:00 a", ONE_PERIOD},
      {"the ten-line example",
       "alpha: 200+10/20 pink/30\nbeta: 100+4/40\ndusk: {\n+00:00 alpha\n+00:30 beta\n}\n# evening\n"
       "21:00 dusk\n23:00 == alpha ->\n07:00 <> beta\n",
       "* 07:00:00 100.00+4.00/40.00\n"
       "  20:59:30  ::              \n"
       "* 20:59:30 100.00+4.00/40.00\n"
       "  21:00:00 100.00+4.00/0.00 \n"
       "* 21:00:00 200.00+10.00/0.00  pink/0.00 \n"
       "  21:00:30 200.00+10.00/20.00 pink/30.00\n"
       "* 21:00:30 200.00+10.00/20.00 pink/30.00\n"
       "  21:29:30  ::                 ::       \n"
       "* 21:29:30 200.00+10.00/20.00 pink/30.00\n"
       "  21:30:00 200.00+10.00/0.00  pink/0.00 \n"
       "* 21:30:00 100.00+4.00/0.00 \n"
       "  21:30:30 100.00+4.00/40.00\n"
       "* 21:30:30 100.00+4.00/40.00\n"
       "  22:59:30  ::              \n"
       "* 22:59:30 100.00+4.00/40.00\n"
       "  22:59:45 100.00+4.00/0.00 \n"
       "* 22:59:45 200.00+10.00/0.00  pink/0.00 \n"
       "  23:00:00 200.00+10.00/20.00 pink/30.00\n"
       "* 23:00:00 200.00+10.00/20.00 pink/30.00\n"
       "  07:00:00 100.00+4.00/40.00  pink/0.00 \n"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runPelorin({"-D", writeFile("case.seq", c.sequence)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.listing);
  }
}

// A UTF-8 byte-order mark, which some editors write at the start of every
// file, is no part of the sequence there: the file reads exactly as without
// it, from a file and from standard input, by both programs, its lines
// counted as before. Anywhere else the mark is text, refused as ever.
TEST(SequenceListing, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string BOM = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string sequence;  // read once with the mark before it and once without
  } cases[] = {
      {"the evening fixture", readFile(fixture("evening.seq"))},
      {"a first line that is blank", "\n  # tones\na: 200+10/20\n00:00 a\n"},
      {"an error on line 3", "a: 200+10/20\n\n00:00 b\n"},
      {"an error on line 1", "a:200+10/20\n00:00 a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult plain = runPelorin({"-D", writeFile("plain.seq", c.sequence)}, frozenAt("2026-12-22 10:00:00"));
    std::string marked = writeFile("marked.seq", BOM + c.sequence);
    RunOptions from_stdin = frozenAt("2026-12-22 10:00:00");
    from_stdin.input = BOM + c.sequence;
    for (const RunResult& r :
         {runPelorin({"-D", marked}, frozenAt("2026-12-22 10:00:00")), runPelorin({"-D", "-"}, from_stdin)}) {
      EXPECT_EQ(r.status, plain.status);
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.err, plain.err);
    }
    RunOptions plain_stdin = from_stdin;
    plain_stdin.input = c.sequence;
    RunResult plot = runProgram({PELORIN_PLOT_BIN, "-"}, from_stdin);
    RunResult plain_plot = runProgram({PELORIN_PLOT_BIN, "-"}, plain_stdin);
    EXPECT_EQ(plot.status, plain_plot.status);
    EXPECT_TRUE(plot.out == plain_plot.out) << "the pictures differ";
    EXPECT_EQ(plot.err, plain_plot.err);
  }
  // The mark anywhere but at the very start is text, as ever.
  struct Refused {
    const char* what;
    std::string sequence;
    std::string err;
  } refused[] = {
      {"on the second line", "a: 200+10/20\n" + BOM + "00:00 a\n", badTime(BOM + "00:00", 2, BOM + "00:00 a")},
      {"after a blank", " " + BOM + "a: 200+10/20\n00:00 a\n", badTime(BOM + "a:", 1, BOM + "a: 200+10/20")},
      {"twice at the start", BOM + BOM + "a: 200+10/20\n00:00 a\n", badTime(BOM + "a:", 1, BOM + "a: 200+10/20")},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    RunResult r = runPelorin({"-D", writeFile("refused.seq", c.sequence)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(SequenceListing, StandardInputForDash) {
  RunOptions from_stdin;
  from_stdin.input = "a: 200+10/20\n00:00 a\n";
  RunResult r = runPelorin({"-D", "-"}, from_stdin);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ONE_PERIOD);
  from_stdin.input = "a: 200+10/20\n\n00:00 b\n";
  RunResult bad_input = runPelorin({"-D", "-"}, from_stdin);
  EXPECT_EQ(bad_input.status, 1);
  EXPECT_EQ(bad_input.err, noName("b", 3, "00:00 b"));
}

// "NOW" is the time of day at start-up: under a frozen clock the listing shows it.
TEST(SequenceListing, NowIsTheFrozenClock) {
  std::string seq = writeFile("now.seq", "a: 200+10/20\nNOW a\n");
  struct Case {
    const char* clock;
    const char* time;
  } cases[] = {
      {"2026-12-22 00:00:00", "00:00:00"},
      {"2026-12-22 13:14:15", "13:14:15"},
      {"2026-12-22 23:59:59.999", "23:59:59"},
      {"2027-06-30 07:08:09", "07:08:09"},
  };
  for (const Case& c : cases) {
    RunOptions frozen;
    frozen.frozen_at = c.clock;
    RunResult r = runPelorin({"-D", seq}, frozen);
    EXPECT_EQ(r.status, 0) << c.clock;
    EXPECT_EQ(r.out, std::string("* ") + c.time + " 200.00+10.00/20.00\n  " + c.time + "  ::               \n\n")
        << c.clock;
  }
}

// Relative lines after NOW count from it and wrap past midnight.
TEST(SequenceListing, NowWithRelativeLinesWrapsAtMidnight) {
  RunOptions frozen;
  frozen.frozen_at = "2026-12-22 23:30:00";
  RunResult r = runPelorin({"-D", writeFile("now.seq", "a: 200+10/20\nb: 100+4/40\nNOW a\n+01:00 b\n")}, frozen);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "* 00:29:30 200.00+10.00/20.00\n"
            "  00:30:00 200.00+10.00/0.00 \n"
            "* 00:30:00 100.00+4.00/0.00 \n"
            "  00:30:30 100.00+4.00/40.00\n"
            "* 00:30:30 100.00+4.00/40.00\n"
            "  23:29:30  ::              \n"
            "* 23:29:30 100.00+4.00/40.00\n"
            "  23:30:00 100.00+4.00/0.00 \n"
            "* 23:30:00 200.00+10.00/0.00 \n"
            "  23:30:30 200.00+10.00/20.00\n"
            "* 23:30:30 200.00+10.00/20.00\n"
            "  00:29:30  ::               \n"
            "\n");
}

// Deterministic pseudo-random bytes, so that a failure can be reproduced.
std::string garbage(std::uint32_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

bool isReaderMessage(const std::string& err) {
  const char* starts[] = {"Bad sequence file content at line: ",
                          "Badly constructed time \"",
                          "Relative time without previous absolute time, line ",
                          "Name \"",
                          "End-of-file within block definition",
                          "Empty blocks not permitted, line ",
                          "All lines in the block must have relative time, line ",
                          "No tone-set time lines in sequence\n"};
  for (const char* start : starts)
    if (err.rfind(start, 0) == 0) return err.back() == '\n';
  return false;
}

// Input that was never meant as a sequence ends with one of the reader's own
// messages: never a crash, a hang or a sanitizer report.
TEST(BinaryGarbage, EndsWithAReaderMessage) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    RunResult r = runPelorin({"-D", writeFile("garbage.seq", garbage(seed, 65536))});
    EXPECT_EQ(r.status, 1) << "seed " << seed;
    EXPECT_TRUE(isReaderMessage(r.err)) << "seed " << seed << ": " << r.err.substr(0, 200);
    EXPECT_EQ(r.out, "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace pelorin::e2e
