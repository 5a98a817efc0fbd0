// What a terminal on standard error shows, byte for byte, and next to each
// case the same run on a pipe, which keeps the plain bytes: a status line
// that ends before the prompt, gives way to a message, fits the width and
// tells how far a render has got; quoted sequence text that cannot drive the
// terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string RAW_ANNOUNCEMENT =
    "Outputting 16-bit raw audio data at 44100 Hz with 4096-sample blocks, 92 ms per block\n\n";
const std::string ONE_TONE = "a: 200+10/20\n10:00 a\n";
const std::string ONE_TONE_PERIOD = "* 10:00:00 200.00+10.00/20.00\n  10:00:00  ::               \n";
const std::string FROZEN = "2026-12-22 12:00:00";
const std::string TONE_SPEC_FORMS =
    "carrier+beat/amp, carrier-beat/amp, isocarrier+rate/amp, monocarrier+beat/amp, pink/amp, white/amp, "
    "brown/amp, bell+freq/amp, file:path/amp or -";

// A run under the frozen clock, with a PELORIN_THREADS setting when given.
RunOptions frozenRun(const std::string& threads = "") {
  RunOptions options;
  options.frozen_at = FROZEN;
  if (!threads.empty()) options.env = {threads};
  return options;
}

TerminalOptions frozenTerminal(int columns, const std::string& threads = "") {
  TerminalOptions options;
  options.columns = columns;
  options.run = frozenRun(threads);
  return options;
}

struct Twins {
  RunResult tty, piped;
};

// The same run with standard error on a terminal of the given width, then on a pipe.
Twins runTwins(const std::vector<std::string>& args, const RunOptions& run, int columns = 100) {
  TerminalOptions on_tty;
  on_tty.columns = columns;
  on_tty.run = run;
  RunResult tty = runOnTerminal(args, on_tty);
  return {tty, runPelorin(args, run)};
}

// Serial generation, and a render on worker threads: on a terminal the
// progress follows what the writer has written, not the control pass ahead
// of it, and both give standard error the same bytes.
const std::vector<std::string> SERIAL_AND_PARALLEL = {"PELORIN_THREADS=1", "PELORIN_THREADS=4"};

// Five seconds at 44100 Hz: the status line is shown before the first block
// and after each group of 22 blocks, 360448 bytes of the 882000.
TEST(TerminalStatus, ARenderShowsItsShareDoneAndEndsTheLine) {
  std::vector<std::string> args{"-S", "-L", "0:0:5", "-o", "out.raw", writeFile("one.seq", ONE_TONE)};
  for (const std::string& threads : SERIAL_AND_PARALLEL) {
    SCOPED_TRACE(threads);
    auto [tty, piped] = runTwins(args, frozenRun(threads));
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD +
                           "  10:00:00 200.00+10.00/20.00   0%\r"
                           "  10:00:02 200.00+10.00/20.00  40%\r"
                           "  10:00:04 200.00+10.00/20.00  81%\r"
                           "  10:00:04 200.00+10.00/20.00 100%\r"  // the end, drawn once reached
                           "\n");                                  // the prompt goes below the last status line
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD +
                             "  10:00:00 200.00+10.00/20.00\r"
                             "  10:00:02 200.00+10.00/20.00\r"
                             "  10:00:04 200.00+10.00/20.00\r");
    EXPECT_EQ(readFile(testDir() + "/out.raw").size(), 882000u);
  }
}

// A stop signal ends the status line too, and the run still ends by that
// signal. Without a budget the output to /dev/null is serial and endless;
// with one it is rendered on worker threads.
struct StopCase {
  const char* name;
  std::vector<std::string> args;
  std::string threads;
  int signal;
  std::string stop_after;  // the terminal has received this when the signal is sent
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsTheStatusLineAndKeepsTheSignalsStatus) {
  const StopCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.push_back(writeFile("one.seq", ONE_TONE));
  TerminalOptions on_tty = frozenTerminal(100, c.threads);
  on_tty.stop_signal = c.signal;
  on_tty.stop_after = c.stop_after;
  RunResult tty = runOnTerminal(args, on_tty);
  EXPECT_EQ(tty.status, 128 + c.signal);
  ASSERT_TRUE(tty.err.starts_with(RAW_ANNOUNCEMENT + ONE_TONE_PERIOD + "  10:00:00 200.00+10.00/20.00")) << tty.err;
  // The newline comes once, after the last status line and its return.
  EXPECT_TRUE(tty.err.ends_with("\r\n")) << tty.err;
  EXPECT_EQ(tty.err.find('\n', RAW_ANNOUNCEMENT.size() + ONE_TONE_PERIOD.size()), tty.err.size() - 1) << tty.err;

  // On a pipe the status lines end in their return alone, as before.
  RunOptions on_pipe = frozenRun(c.threads);
  on_pipe.stop_signal = c.signal;
  on_pipe.stop_after_err = RAW_ANNOUNCEMENT.size() + ONE_TONE_PERIOD.size() + c.stop_after.size();
  RunResult piped = runPelorin(args, on_pipe);
  EXPECT_EQ(piped.status, 128 + c.signal);
  ASSERT_TRUE(piped.err.starts_with(RAW_ANNOUNCEMENT + ONE_TONE_PERIOD)) << piped.err;
  std::string lines = piped.err.substr(RAW_ANNOUNCEMENT.size() + ONE_TONE_PERIOD.size());
  EXPECT_EQ(lines.find('\n'), std::string::npos) << lines;
  EXPECT_TRUE(lines.ends_with(" 200.00+10.00/20.00\r")) << lines;
}

INSTANTIATE_TEST_SUITE_P(Terminal, StopSignal,
                         testing::Values(StopCase{"serial_SIGINT",
                                                  {"-S", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=1",
                                                  SIGINT,
                                                  "  10:00:02 200.00+10.00/20.00\r"},
                                         StopCase{"serial_SIGTERM",
                                                  {"-S", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=1",
                                                  SIGTERM,
                                                  "  10:00:02 200.00+10.00/20.00\r"},
                                         StopCase{"parallel_SIGINT",
                                                  {"-S", "-L", "23:00:00", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=4",
                                                  SIGINT,
                                                  "  10:00:02 200.00+10.00/20.00   0%\r"},
                                         StopCase{"parallel_SIGTERM",
                                                  {"-S", "-L", "23:00:00", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=4",
                                                  SIGTERM,
                                                  "  10:00:02 200.00+10.00/20.00   0%\r"},
                                         StopCase{"serial_SIGQUIT",
                                                  {"-S", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=1",
                                                  SIGQUIT,
                                                  "  10:00:02 200.00+10.00/20.00\r"},
                                         StopCase{"parallel_SIGXCPU",
                                                  {"-S", "-L", "23:00:00", "-o", "/dev/null"},
                                                  "PELORIN_THREADS=4",
                                                  SIGXCPU,
                                                  "  10:00:02 200.00+10.00/20.00   0%\r"}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(TerminalStatus, QuietModeShowsNothing) {
  std::vector<std::string> args{"-Q", "-S", "-L", "0:0:5", "-o", "out.raw", writeFile("one.seq", ONE_TONE)};
  auto [tty, piped] = runTwins(args, frozenRun());
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(tty.err, "");
  EXPECT_EQ(piped.err, "");
}

TEST(TerminalStatus, AnErrorBlanksTheStatusLineFirst) {
  std::vector<std::string> args{"-S", "-o", "/dev/full", writeFile("one.seq", ONE_TONE)};
  auto [tty, piped] = runTwins(args, frozenRun());
  EXPECT_EQ(tty.status, 1);
  EXPECT_EQ(tty.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD + "  10:00:00 200.00+10.00/20.00\r" + std::string(29, ' ') +
                         "\r" + "Output error\n");  // no newline after it: none is needed
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD + "  10:00:00 200.00+10.00/20.00\rOutput error\n");
}

// A write that fails part way through a render (the file may not grow past
// 600 KiB, which the third gathered write of 256 KiB passes) blanks the
// status line, progress and all, before the message.
TEST(TerminalStatus, AWriteThatFailsInARenderBlanksTheLineFirst) {
  std::vector<std::string> args{"-S", "-L", "0:0:7", "-o", "out.raw", writeFile("one.seq", ONE_TONE)};
  for (const std::string& threads : SERIAL_AND_PARALLEL) {
    SCOPED_TRACE(threads);
    RunOptions limited = frozenRun(threads);
    limited.file_size_limit = 600 * 1024;
    auto [tty, piped] = runTwins(args, limited);
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD +
                           "  10:00:00 200.00+10.00/20.00   0%\r"
                           "  10:00:02 200.00+10.00/20.00  29%\r"
                           "  10:00:04 200.00+10.00/20.00  58%\r" +
                           std::string(34, ' ') + "\rOutput error\n");
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD +
                             "  10:00:00 200.00+10.00/20.00\r"
                             "  10:00:02 200.00+10.00/20.00\r"
                             "  10:00:04 200.00+10.00/20.00\rOutput error\n");
  }
}

// Eight voices make a status line of 145 characters. In 80 columns it is cut
// to 79, the voices giving way to the progress; the wall clock moves on one
// second at every reading, so the time left follows the pace exactly.
TEST(TerminalStatus, ALongLineIsCutToTheWidthAndKeepsTheTimeLeft) {
  const std::string seq = writeFile("eight.seq",
                                    "all: 100+1/10 150+2/10 200+3/10 250+4/10 pink/10 300+5/10 350+6/10 bell+400/10\n"
                                    "10:00 all\n10:00:05 all\n");
  const std::string voices =
      " 100.00+1.00/10.00 150.00+2.00/10.00 200.00+3.00/10.00 250.00+4.00/10.00 pink/10.00 300.00+5.00/10.00"
      " 350.00+6.00/10.00";
  const std::string period =
      "Outputting 16-bit WAV data at 44100 Hz, file size 882044 bytes\n\n"
      "* 10:00:00" +
      voices +
      "\n"
      "  10:00:17  ::                ::                ::                ::                ::         ::     "
      "           ::              \n";
  std::vector<std::string> args{"-S", "-E", "-W", "-o", "out.wav", seq};
  for (const std::string& threads : SERIAL_AND_PARALLEL) {
    SCOPED_TRACE(threads);
    // The pipe's bytes do not depend on the clock.
    RunOptions ticking = frozenRun(threads);
    ticking.frozen_at = "@" + FROZEN + " i1.0";
    auto [tty, piped] = runTwins(args, ticking, 80);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.err, period + "  10:00:00" + voices.substr(0, 64) +
                           "   0%\r"
                           "  10:00:02" +
                           voices.substr(0, 53) +
                           "  40%  0:03 left\r"
                           "  10:00:04" +
                           voices.substr(0, 53) +
                           "  81%  0:01 left\r"
                           "  10:00:04" +
                           voices.substr(0, 64) +
                           " 100%\r"
                           "\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, period + "  10:00:00" + voices + "\r  10:00:02" + voices + "\r  10:00:04" + voices + "\r");
  }
}

// A render whose end falls a second after its last refresh ends on the line
// of its last block, at 10:00:05, not on the refresh of 10:00:04 again: the
// same on one thread and on workers, whose control pass runs ahead.
TEST(TerminalStatus, TheLastLineShowsWhereTheRenderEnded) {
  std::vector<std::string> args{"-S", "-L", "0:0:6", "-o", "out.raw", writeFile("one.seq", ONE_TONE)};
  for (const std::string& threads : SERIAL_AND_PARALLEL) {
    SCOPED_TRACE(threads);
    auto [tty, piped] = runTwins(args, frozenRun(threads));
    EXPECT_EQ(tty.status, 0);
    EXPECT_TRUE(
        tty.err.ends_with("  10:00:04 200.00+10.00/20.00  68%\r"
                          "  10:00:05 200.00+10.00/20.00 100%\r\n"))
        << tty.err;
    EXPECT_TRUE(piped.err.ends_with("  10:00:04 200.00+10.00/20.00\r")) << piped.err;
  }
}

// On a narrow terminal the time stays: the line fills all but the last
// column, the voices give way to the progress, and below the width of the
// two blanks, the time and the progress it is the time that is kept, cut
// to the columns (at 8 columns the hour and the minute).
TEST(TerminalStatus, ANarrowTerminalKeepsTheTime) {
  std::vector<std::string> args{"-S", "-L", "0:0:5", "-o", "out.raw", writeFile("one.seq", ONE_TONE)};
  struct Case {
    int columns;
    std::string lines;
  } cases[] = {
      {20,
       "  10:00:00 200   0%\r"
       "  10:00:02 200  40%\r"
       "  10:00:04 200  81%\r"
       "  10:00:04 200 100%\r"},
      {8, "  10:00\r  10:00\r  10:00\r  10:00\r"},
  };
  for (const Case& c : cases) {
    for (const std::string& threads : SERIAL_AND_PARALLEL) {
      SCOPED_TRACE(testing::Message() << c.columns << " columns, " << threads);
      RunResult tty = runOnTerminal(args, frozenTerminal(c.columns, threads));
      EXPECT_EQ(tty.status, 0);
      EXPECT_EQ(tty.err, RAW_ANNOUNCEMENT + ONE_TONE_PERIOD + c.lines + "\n");
    }
  }
}

// A terminal that tells no width (a serial line, some emulators) is taken
// to be 80 columns wide.
TEST(TerminalStatus, AnUnknownWidthCountsAsEightyColumns) {
  const std::string seq = writeFile("four.seq", "four: 100+1/10 150+2/10 200+3/10 250+4/10\n10:00 four\n");
  std::vector<std::string> args{"-S", "-L", "0:0:1", "-o", "out.raw", seq};
  RunResult unknown = runOnTerminal(args, frozenTerminal(0));
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.err, runOnTerminal(args, frozenTerminal(80)).err);
  EXPECT_NE(unknown.err, runOnTerminal(args, frozenTerminal(100)).err);
  EXPECT_TRUE(
      unknown.err.ends_with("  10:00:00 100.00+1.00/10.00 150.00+2.00/10.00 200.00+3.00/10.00 250.00+4."
                            " 100%\r\n"))
      << unknown.err;
}

// Without a budget there is no progress (the output here fails at its first
// block, which ends the run): the voices alone are cut, and the blanks before
// the message cover what was shown.
TEST(TerminalStatus, WithoutABudgetTheVoicesAloneAreCut) {
  const std::string seq = writeFile("four.seq", "four: 100+1/10 150+2/10 200+3/10 250+4/10\n10:00 four\n");
  std::vector<std::string> args{"-S", "-o", "/dev/full", seq};
  const std::string status = "  10:00:00 100.00+1.00/10.00 150.00+2.00/10.00 200.00+3.00/10.00 250.00+4.00/10.00";
  auto [tty, piped] = runTwins(args, frozenRun(), 40);
  EXPECT_EQ(tty.status, 1);
  EXPECT_TRUE(tty.err.ends_with("\n" + status.substr(0, 39) + "\r" + std::string(39, ' ') + "\rOutput error\n"))
      << tty.err;
  EXPECT_TRUE(piped.err.ends_with("\n" + status + "\rOutput error\n")) << piped.err;
}

// The escape sequence that would set a window title and clear the screen.
const std::string DRIVE = "\x1b]0;pwned\x07\x1b[2J";
const std::string SHOWN = "^[]0;pwned^G^[[2J";

struct QuotedCase {
  const char* name;
  std::string content;           // with DRIVE where the message quotes it
  std::string message;           // with "@" where the message quotes DRIVE
  std::string on_terminal = "";  // where other control bytes make it differ more
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

std::string withText(const std::string& pattern, const std::string& text) {
  std::string filled;
  for (char c : pattern)
    if (c == '@')
      filled += text;
    else
      filled += c;
  return filled;
}

// Eighteen blocks that each use the next twice would generate 2^18 time
// lines; each line that uses a block quotes the escape.
std::string doublingBlocks() {
  std::string seq = "a: 200+10/20\n";
  for (int i = 0; i < 18; ++i) {
    std::string next = i + 1 < 18 ? "b" + std::to_string(i + 1) + " @" : "a";
    seq += "b" + std::to_string(i) + ": {\n+00:00 " + next + "\n+00:00 " + next + "\n}\n";
  }
  return seq + "00:00 b0 @\n";
}

std::string generatedTime(int depth) {
  std::string time = "00:00";
  for (int i = 0; i < depth; ++i) time += "+00:00";
  return time;
}

class QuotedText : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedText, ShowsControlBytesAsCaretsOnlyOnATerminal) {
  const QuotedCase& c = GetParam();
  std::string seq = writeFile("case.seq", withText(c.content, DRIVE));
  for (const std::string& program : {pelorinPath(), std::string(PELORIN_PLOT_BIN)}) {
    std::vector<std::string> args{program, seq};
    if (program == pelorinPath()) args.insert(args.begin() + 1, "-D");
    RunResult tty = runProgramOnTerminal(args);
    EXPECT_EQ(tty.status, 1) << program;
    EXPECT_EQ(tty.err, withText(c.on_terminal.empty() ? c.message : c.on_terminal, SHOWN)) << program;
    RunResult piped = runProgram(args);
    EXPECT_EQ(piped.status, 1) << program;
    EXPECT_EQ(piped.err, withText(c.message, DRIVE)) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, QuotedText,
    testing::Values(
        QuotedCase{"line", "a: 200+10/20\n10:00 a @\n", "Bad sequence file content at line: 2\n  10:00 a @\n"},
        QuotedCase{"time", "a: 200+10/20\n10:00@ a\n", "Badly constructed time \"10:00@\", line 2:\n  10:00@ a\n"},
        QuotedCase{"name", "a: 200+10/20\n10:00 b@\n", "Name \"b@\" not defined, line 2:\n  10:00 b@\n"},
        QuotedCase{"relative", "a: 200+10/20\n+0:01@ a\n",
                   "Relative time without previous absolute time, line 2:\n  +0:01@ a\n"},
        QuotedCase{"block body", "blk: {\n  x@\n}\n",
                   "All lines in the block must have relative time, line 2:\n  x@\n"},
        QuotedCase{"generated line", "a: 200+10/20\nblk: {\n+0:01 a @\n}\n10:00 blk\n",
                   "Bad sequence file content at line: 5\n  10:00+0:01 a @\n"},
        QuotedCase{"block cycle", "blk: {\n+0:01 blk @\n}\n10:00 blk\n",
                   "Block \"blk\" uses itself, line 4:\n  10:00+0:01 blk @\n"},
        QuotedCase{"generated line too long",
                   "a: 200+10/20\nblk: {\n+0:01 a " + std::string(4084, 'x') + "\n}\n10:00 blk @\n",
                   "Generated line too long, line 5:\n  10:00 blk @\n"},
        QuotedCase{"too many generated lines", doublingBlocks(),
                   "Blocks generate more than 200000 time lines, line 74:\n  " + generatedTime(16) + " b16 @\n"},
        // The 24-hour check quotes only times: the escape in a comment is never shown.
        QuotedCase{"day check", "a: 200+10/20\nb: 300+10/20\n10:00 a\n22:01 b  # @\n09:00 a\n22:01 b\n",
                   "Total time is greater than 24 hours.  Probably two times are\n"
                   "out of order.  Suspicious intervals are:\n\n"
                   "  10:00:30 -> 22:00:30\n  09:00:30 -> 22:00:30\n"
                   "\nCheck the sequence around these times and try again\n"},
        // Tab stays; carriage return, DEL and the other control bytes do not.
        QuotedCase{"other controls", "a: 200+10/20\n10:00 a\tx\ry\x7f\x01@\n",
                   "Bad sequence file content at line: 2\n  10:00 a\tx\ry\x7f\x01@\n",
                   "Bad sequence file content at line: 2\n  10:00 a\tx^My^?^A@\n"}),
    [](const testing::TestParamInfo<QuotedCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(QuotedOnTerminal, CommandLineToneSpecs) {
  std::vector<std::string> args{"-D", "-i", "200+10/20" + DRIVE};
  EXPECT_EQ(runOnTerminal(args).err, "Bad sequence file content at line: 0\n  immediate: 200+10/20" + SHOWN +
                                         "\n  \"200+10/20" + SHOWN + "\" is no tone-spec: " + TONE_SPEC_FORMS + "\n");
  EXPECT_EQ(runPelorin(args).err, "Bad sequence file content at line: 0\n  immediate: 200+10/20" + DRIVE + "\n");
}

TEST(QuotedOnTerminal, FileNamesThatCannotBeOpened) {
  std::string seq = writeFile("one.seq", ONE_TONE);
  std::string name = "missing/" + DRIVE + ".raw";
  std::vector<std::vector<std::string>> runs{{pelorinPath(), "-S", "-L", "0:0:1", "-o", name, seq},
                                             {PELORIN_PLOT_BIN, "-o", name, seq}};
  for (const std::vector<std::string>& args : runs) {
    RunResult tty = runProgramOnTerminal(args);
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, "Can't open \"missing/" + SHOWN + ".raw\", errno 2\n  No such file or directory\n") << args[0];
    RunResult piped = runProgram(args);
    EXPECT_EQ(piped.err, "Can't open \"missing/" + DRIVE + ".raw\", errno 2\n") << args[0];
  }
}

TEST(QuotedOnTerminal, AnOutputThatIsTheSequence) {
  std::string seq = writeFile("night" + DRIVE + ".seq", ONE_TONE);
  std::string shown = seq.substr(0, seq.size() - DRIVE.size() - 4) + SHOWN + ".seq";
  std::vector<std::string> args{"-S", "-L", "0:0:1", "-o", seq, seq};
  EXPECT_EQ(runOnTerminal(args).err, "Output file \"" + shown + "\" is the sequence file\n");
  EXPECT_EQ(runPelorin(args).err, "Output file \"" + seq + "\" is the sequence file\n");
  EXPECT_EQ(readFile(seq), ONE_TONE);
}

// Messages that point at the mistake, on a terminal: the reason a file could
// not be opened or read under the message, and after the usage text the word
// of the command line that is wrong and why. A pipe receives the message alone,
// as ever.
struct Hint {
  std::vector<std::string> line;  // args[0] is the program
  std::string piped;              // standard error on a pipe
  std::string tty;                // standard error on a terminal
};

void expectHints(const std::vector<Hint>& hints) {
  for (const Hint& h : hints) {
    std::string shown;
    for (const std::string& word : h.line) shown += "'" + word + "' ";
    RunResult tty = runProgramOnTerminal(h.line);
    EXPECT_EQ(tty.status, 1) << shown;
    EXPECT_EQ(tty.err, h.tty) << shown;
    RunResult piped = runProgram(h.line);
    EXPECT_EQ(piped.status, 1) << shown;
    EXPECT_EQ(piped.err, h.piped) << shown;
  }
}

TEST(HintsOnTerminal, WhyASequenceOrAnOutputCannotBeOpened) {
  std::string seq = writeFile("one.seq", ONE_TONE);
  std::string plain = writeFile("plain.txt", "x");
  const std::string pelorin = pelorinPath(), plot = PELORIN_PLOT_BIN;
  const std::string missing = testDir() + "/missing.seq";
  const std::string open_seq = "Can't open sequence file\n", read_seq = "Read error on sequence file\n";
  std::vector<Hint> hints;
  for (const std::string& program : {pelorin, plot}) {
    std::vector<std::string> list =
        program == pelorin ? std::vector<std::string>{program, "-D"} : std::vector<std::string>{program};
    hints.push_back({join(list, {missing}), open_seq, open_seq + "  \"" + missing + "\": No such file or directory\n"});
    hints.push_back(
        {join(list, {plain + "/x.seq"}), open_seq, open_seq + "  \"" + plain + "/x.seq\": Not a directory\n"});
    hints.push_back({join(list, {"missing/" + DRIVE + ".seq"}), open_seq,
                     open_seq + "  \"missing/" + SHOWN + ".seq\": No such file or directory\n"});
    hints.push_back({join(list, {testDir()}), read_seq, read_seq + "  \"" + testDir() + "\": Is a directory\n"});
    std::vector<std::string> out =
        program == pelorin ? std::vector<std::string>{program, "-S", "-L", "0:0:1"} : std::vector<std::string>{program};
    hints.push_back({join(out, {"-o", testDir() + "/no/out", seq}),
                     "Can't open \"" + testDir() + "/no/out\", errno 2\n",
                     "Can't open \"" + testDir() + "/no/out\", errno 2\n  No such file or directory\n"});
    hints.push_back({join(out, {"-o", testDir(), seq}), "Can't open \"" + testDir() + "\", errno 21\n",
                     "Can't open \"" + testDir() + "\", errno 21\n  Is a directory\n"});
  }
  // Standard input: from a folder, and closed.
  hints.push_back(
      {{"/bin/sh", "-c", "exec \"$0\" -D - < /", pelorin}, read_seq, read_seq + "  \"-\": Is a directory\n"});
  hints.push_back(
      {{"/bin/sh", "-c", "exec \"$0\" -D - <&-", pelorin}, read_seq, read_seq + "  \"-\": Bad file descriptor\n"});
  expectHints(hints);
  // One the user may not read: as the user, where the tests run as root.
  std::string locked = writeFile("locked.seq", ONE_TONE);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  std::vector<std::string> as_user;
  if (getuid() == 0) as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  expectHints(
      {{join(as_user, {pelorin, "-D", locked}), open_seq, open_seq + "  \"" + locked + "\": Permission denied\n"}});
}

TEST(HintsOnTerminal, ACommandLineToneSpecThatDoesNotParse) {
  const std::string pelorin = pelorinPath();
  const std::string bad = "Bad sequence file content at line: 0\n";
  expectHints({
      {{pelorin, "-D", "-i", "200+10/20", "pnik/30"},
       bad + "  immediate: 200+10/20 pnik/30\n",
       bad + "  immediate: 200+10/20 pnik/30\n  \"pnik/30\" is no tone-spec: " + TONE_SPEC_FORMS + "\n"},
      {{pelorin, "-D", "-i", "pink/inf"},
       bad + "  immediate: pink/inf\n",
       bad + "  immediate: pink/inf\n  \"pink/inf\" is no tone-spec: " + TONE_SPEC_FORMS + "\n"},
      {{pelorin, "-D", "-i", "200+10/20", "-Q"},
       bad + "  immediate: 200+10/20 -Q\n",
       bad + "  immediate: 200+10/20 -Q\n  \"-Q\" is no tone-spec: " + TONE_SPEC_FORMS + "\n"},
  });
}

// A tone-spec in a sequence file that does not parse: on a terminal a line
// names the file, the line and the word, and says what is wrong with it (or,
// for a word that is none of the usual mistakes, the forms); a pipe receives
// the message alone, as ever. The mistake stands on the third line, after a
// good definition, so that the line is the word's own.
TEST(HintsOnTerminal, AToneSpecInAFileThatDoesNotParse) {
  struct Case {
    std::string word;
    std::string wrong;  // after "is no tone-spec: "
  } cases[] = {
      {"200+10,5/20", "a number takes a point, not a comma: \"200+10.5/20\""},
      {"pink/20%", "an amplitude is a plain number of percent, without %: \"pink/20\""},
      {"200+10", "the amplitude is missing: \"200+10/AMP\""},
      {"Pink/20", "the kinds are written in lower case: \"pink/20\""},
      {"iso 200+10/20", "the kind and its numbers make one word, without a blank: \"iso200+10/20\""},
      {"file:sounds/river.mp3", "a sound file's amplitude follows its path: \"file:sounds/river.mp3/AMP\""},
      {"pnik/30", TONE_SPEC_FORMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string line = "rest:  200+6/10 " + c.word;
    const std::string seq =
        writeFile("mistake.seq", "# a mistake on line 3\ngood: 200+10/20\n" + line + "\n00:00 good\n");
    const std::string word = c.word.substr(0, c.word.find(' '));
    const std::string message = "Bad sequence file content at line: 3\n  " + line + "\n";
    expectHints({{{pelorinPath(), "-D", seq},
                  message,
                  message + "  " + seq + ", line 3: \"" + word + "\" is no tone-spec: " + c.wrong + "\n"}});
    // Read from standard input, the place is named so.
    expectHints({{{"/bin/sh", "-c", "exec \"$0\" -D - < \"$1\"", pelorinPath(), seq},
                  message,
                  message + "  standard input, line 3: \"" + word + "\" is no tone-spec: " + c.wrong + "\n"}});
  }
  // Under -i the same words get the same hints, without a place.
  expectHints({{{pelorinPath(), "-D", "-i", "Pink/20"},
                "Bad sequence file content at line: 0\n  immediate: Pink/20\n",
                "Bad sequence file content at line: 0\n  immediate: Pink/20\n  \"Pink/20\" is no tone-spec: the kinds "
                "are written in lower case: \"pink/20\"\n"}});
}

// Words after the eighth voice are dropped, and a bell under -i never strikes:
// a terminal is told, once per line; the run goes on, and a pipe gets the
// bytes it always did.
TEST(HintsOnTerminal, DroppedVoicesAndABellThatNeverStrikes) {
  const std::string eight = "1+1/1 2+1/1 3+1/1 4+1/1 5+1/1 6+1/1 7+1/1 8+1/1";
  const std::string seq = writeFile("nine.seq", "a: " + eight + " pink/10\nb: " + eight +
                                                    " pink/10 x 9+1/1\nc: " + eight + "\n00:00 a\n01:00 b\n02:00 c\n");
  struct Case {
    std::vector<std::string> args;
    std::string hints;
  } cases[] = {
      {{"-D", seq},
       seq + ", line 1: a tone-set holds eight voices: \"pink/10\" is dropped\n" + seq +
           ", line 2: a tone-set holds eight voices: \"pink/10\" and 2 more words are dropped\n"},
      {{"-D", "-i", "1+1/1", "2+1/1", "3+1/1", "4+1/1", "5+1/1", "6+1/1", "7+1/1", "8+1/1", "pink/10"},
       "-i: a tone-set holds eight voices: \"pink/10\" is dropped\n"},
      {{"-D", "-i", "200+10/20", "bell+528/30"},
       "-i: \"bell+528/30\" never strikes: a bell strikes when a period with it begins, and -i plays one tone-set "
       "all day, which never begins; put the bell in a sequence file\n"},
  };
  for (const Case& c : cases) {
    RunResult tty = runOnTerminal(c.args);
    RunResult piped = runPelorin(c.args);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.err, c.hints);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(tty.out, piped.out);
  }
  // The bell in a sequence file strikes: no such line.
  std::string bell = writeFile("bell.seq", "a: bell+528/30\nb: -\n10:00 a\n11:00 b\n");
  EXPECT_EQ(runOnTerminal({"-D", bell}).err, "");
}

TEST(HintsOnTerminal, TheWordOfACommandLineThatIsWrong) {
  const std::string seq = writeFile("one.seq", ONE_TONE);
  const std::string usage = usageText();
  struct Case {
    std::vector<std::string> args;
    std::string fault;  // the line after the usage text
  } cases[] = {
      // Options that are none.
      {{"-x", seq}, "\"-x\": no such option"},
      {{"-SQx", seq}, "\"-SQx\": no such option -x"},
      {{"-d", seq}, "\"-d\": no such option"},
      {{"-D-", seq}, "\"-D-\": no such option"},
      {{"-S\xc3\xa9", seq}, "\"-S\xc3\xa9\": no such option"},  // not half a character
      {{"-S" + DRIVE, seq}, "\"-S" + SHOWN + "\": no such option"},
      {{"--", seq}, "\"--\": no such option; the long ones are --help and --version"},
      {{"--helpme"}, "\"--helpme\": no such option; the long ones are --help and --version"},
      {{"-i", "-5"}, "\"-5\": no such option; a tone-spec cannot begin with \"-\""},
      // Arguments that are missing.
      {{"-b"}, "-b needs bits after it: 8 or 16"},
      {{"-D", "-L"}, "-L needs a length after it: hh:mm or hh:mm:ss"},
      {{"-D", "-o"}, "-o needs a file name after it"},
      {{"-D", "-q"}, "-q needs a speed after it: a whole number"},
      {{"-D", "-r"}, "-r needs a rate after it: 10 to 1000000"},
      {{"-ob", "out.raw"}, "\"-ob\": -b needs bits after it: 8 or 16"},
      // Values out of their range, or no values at all.
      {{"-b", "12", seq}, "-b \"12\": the bits must be 8 or 16"},
      {{"-b", "4294967304", seq}, "-b \"4294967304\": the bits must be 8 or 16"},
      {{"-r", "9", seq}, "-r \"9\": the rate must be a whole number from 10 to 1000000"},
      {{"-r", "1000001", seq}, "-r \"1000001\": the rate must be a whole number from 10 to 1000000"},
      {{"-r", "44.1", seq}, "-r \"44.1\": the rate must be a whole number from 10 to 1000000"},
      {{"-q", "60x", seq}, "-q \"60x\": the speed must be a whole number"},
      {{"-q", "939131", seq}, "-q \"939131\": the speed must be at most 939130 at 44100 Hz"},
      {{"-q", "1350000", "-r", "8000", seq}, "-q \"1350000\": the speed must be at most 1349999 at 8000 Hz"},
      {{"-q", "2147483648", seq}, "-q \"2147483648\": the speed must be at most 939130 at 44100 Hz"},
      {{"-q", "-2147483649", seq}, "-q \"-2147483649\": the speed must be at least -2147483648"},
      {{"-L", "24:00", seq}, "-L \"24:00\": the length must be hh:mm or hh:mm:ss, at most 23:59:59"},
      {{"-L", "1:30x", seq}, "-L \"1:30x\": the length must be hh:mm or hh:mm:ss, at most 23:59:59"},
      // The words after the options.
      {{"-Q"}, "no sequence file after the options"},
      {{"-Db", "8"}, "no sequence file after the options"},
      {{"-i"}, "no tone-specs after -i"},
      {{seq, "-Q"}, "\"-Q\": the options come before the sequence file"},
      {{"-D", seq, "two.seq"}, "\"two.seq\": one sequence file only"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.args) shown += "'" + word + "' ";
    RunResult tty = runOnTerminal(c.args);
    EXPECT_EQ(tty.status, 1) << shown;
    EXPECT_EQ(tty.err, usage + c.fault + "\n") << shown;
    RunResult piped = runPelorin(c.args);
    EXPECT_EQ(piped.status, 1) << shown;
    EXPECT_EQ(piped.err, usage) << shown;
  }
  // Asked for, the usage text comes alone; so it does with no words at all,
  // where nothing was wrong but the asking.
  EXPECT_EQ(runOnTerminal({}).err, usage);
  RunResult help = runOnTerminal({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage);
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace pelorin::e2e
