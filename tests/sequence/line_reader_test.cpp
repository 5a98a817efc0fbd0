/*
 * Checks how sequence text is turned into trimmed lines and words, and how a bad line is reported.
 * readLine skips blank and comment lines, leaves the next significant one at lin and its number in
 * in_lin; getWord then cuts words out of that same buffer. A second copy at lin_copy stays whole
 * for badSeq to quote. All of this is global state, so without resetState one test's leftovers
 * could reach the next.
 */
#include "sequence/line_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sequence/reading.h"

namespace pelorin {
namespace {

using seqtest::capture;
using seqtest::feed;

using Delivered = std::vector<std::pair<int, std::string>>;  // (in_lin, text) per line

// Every line readLine delivers from text, checking on the way that the text,
// its copy and the quoted text agree.
Delivered deliveries(const std::string& text) {
  feed(text);
  Delivered lines;
  while (readLine()) {
    // EXPECT_EQ on char pointers compares addresses: lin_copy has to point at the start of
    // buf_copy. The next check compares the characters.
    EXPECT_EQ(lin_copy, buf_copy);
    EXPECT_STREQ(lin, buf_copy);
    EXPECT_GE(lin, buf);
    EXPECT_LT(lin, buf + LINE_SIZE);
    // The text is copied into a string because the next readLine reuses the buffer.
    lines.emplace_back(in_lin, lin);
  }
  EXPECT_EQ(readLine(), 0);  // the end stays the end
  return lines;
}

// One read takes at most 4095 characters, and each piece of a longer line counts as a line in
// in_lin. So 9000 characters give pieces of 4095, 4095 and 810, numbered 1 to 3, and later lines
// are numbered higher than in the file.
TEST(LineReader, DeliversSignificantLinesWithPhysicalNumbers) {
  const std::string X4095(4095, 'x');
  struct Case {
    const char* name;
    std::string input;
    Delivered lines;
    int lines_read;  // in_lin at the end
  } cases[] = {
      {"empty input", "", {}, 0},
      {"blank and comment lines only", "\n \t\n# note\n   # indented note\n\r\n", {}, 5},
      {"surrounding blanks and comment", "   alpha: 200+10/20   # evening\n", {{1, "alpha: 200+10/20"}}, 1},
      {"comment cuts into a word", "200+10/20#x\n", {{1, "200+10/20"}}, 1},
      {"CRLF as LF", "a: 1+1/1\r\n\r\nb\r\n", {{1, "a: 1+1/1"}, {3, "b"}}, 3},
      {"skipped lines still count", "\n# one\n\n  # two\nlast", {{5, "last"}}, 5},
      {"inner white space is kept", "a\tb\vc\fd  e\n", {{1, "a\tb\vc\fd  e"}}, 1},
      {"high bytes are not white space", "\xa0x\xa0\n\x85\n", {{1, "\xa0x\xa0"}, {2, "\x85"}}, 2},
      {"a NUL ends the text", std::string("ab\0cd\n\0ef\ngh\n", 13), {{1, "ab"}, {3, "gh"}}, 3},
      {"long line in pieces", X4095 + "yz\nnext\n", {{1, X4095}, {2, "yz"}, {3, "next"}}, 3},
      {"4095 characters leave the newline as a blank piece", X4095 + "\nnext\n", {{1, X4095}, {3, "next"}}, 3},
      {"three pieces",
       std::string(9000, 'p') + "\n",
       {{1, std::string(4095, 'p')}, {2, std::string(4095, 'p')}, {3, std::string(810, 'p')}},
       3},
      {"a piece of blanks is skipped", std::string(5000, ' ') + "w\n", {{2, "w"}}, 2},
      {"a long comment's tail is a line of its own", "#" + std::string(4094, 'c') + " tail\n", {{2, "tail"}}, 2},
      {"long runs of blank lines", std::string(20000, '\n') + "  \t# x\n z \n", {{20002, "z"}}, 20002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deliveries(c.input), c.lines);
    // Skipped lines after the last delivered one count too: five blank or comment lines deliver
    // nothing but leave 5 here.
    EXPECT_EQ(in_lin, c.lines_read);
  }
  resetState();
}

// The first line brings in_lin to INT_MAX and the next two must leave it there, since going past
// it would be signed overflow.
TEST(LineReader, LineNumbersStopAtTheLargestInt) {
  feed("\n\nlast\n");
  in_lin = INT_MAX - 1;
  ASSERT_EQ(readLine(), 1);
  EXPECT_EQ(in_lin, INT_MAX);
  EXPECT_STREQ(lin, "last");
  resetState();
}

// Three blank lines are read first, yet the text still starts at buf. Leading blanks are skipped
// by moving lin, not the text, while the newline is cut off in place.
TEST(LineReader, EveryReadLandsAtTheStartOfTheBuffer) {
  feed("\n\n   \n  text\n");
  ASSERT_EQ(readLine(), 1);
  EXPECT_EQ(lin, buf + 2);
  EXPECT_EQ(std::strcmp(buf, "  text"), 0);
  resetState();
}

TEST(LineReader, NoStreamIsTheEnd) {
  resetState();
  EXPECT_EQ(readLine(), 0);
  EXPECT_EQ(in_lin, 0);
}

// A read error must not pass for the end of the input, where readLine just returns 0.
TEST(LineReader, AFailedReadEndsTheRun) {
  resetState();
  in = std::fopen(".", "r");  // opening a directory works; reading it does not
  ASSERT_NE(in, nullptr);
  seqtest::Outcome end = capture([] { readLine(); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "Read error on sequence file\n");
  resetState();
}

// The separator after a word is overwritten to end it, and lin moves just past it. Here that
// leaves lin on the second blank, which the next call has to skip before it finds "b".
TEST(GetWord, CutsWordsInPlaceConsumingOneSeparator) {
  feed("a  b\n");
  ASSERT_EQ(readLine(), 1);
  EXPECT_STREQ(getWord(), "a");
  EXPECT_EQ(lin, buf + 2);
  EXPECT_EQ(*lin, ' ');
  EXPECT_STREQ(getWord(), "b");
  EXPECT_EQ(getWord(), nullptr);
  EXPECT_EQ(getWord(), nullptr);
  EXPECT_STREQ(lin_copy, "a  b");  // the quoted copy is untouched
  resetState();
}

TEST(GetWord, SplitsOnEveryWhiteSpaceCharacter) {
  loadLine("one\ttwo\vthree\ffour\rfive six");
  std::vector<std::string> words;
  while (const char* word = getWord()) words.emplace_back(word);
  EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "three", "four", "five", "six"}));
  resetState();
}

// The number counts the skipped lines, so it is 3. The quoted text is already trimmed and without
// its comment; the two blanks before it come from the message, not from the input.
TEST(BadSeq, QuotesTheLineWithItsNumber) {
  feed("\n# c\n  x: bad  # why\n");
  ASSERT_EQ(readLine(), 1);
  getWord();  // cutting words leaves the quoted text alone
  seqtest::Outcome end = capture([] { badSeq(); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.err, "Bad sequence file content at line: 3\n  x: bad\n");
  resetState();
}

}  // namespace
}  // namespace pelorin
