// The option scan on the built binary: argument rules and limits, the effect
// of each option on what is written, the two WAV checks and the -i line.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string ONE_PERIOD = "* 00:00:00 200.00+10.00/20.00\n  00:00:00  ::               \n\n";
const std::string WAV_OUTPUT = "Use -o or -O with the -W option\n";
const std::string WAV_LENGTH = "Use -L or -E with -W option to give the length of the WAV file\n";

std::string plainSeq() { return writeFile("plain.seq", "a: 200+10/20\n00:00 a\n"); }

std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "'" + a + "' ";
  return text;
}

// Integer and time arguments, accepted (the sequence is listed) or refused
// with the usage text. Numbers beyond the int range are refused rather than
// wrapped.
TEST(OptionArguments, AcceptedOrRefused) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  } cases[] = {
      {{"-b", "8"}, true},
      {{"-b", "16"}, true},
      {{"-b", " 8 "}, true},
      {{"-b", "\t16\n"}, true},
      {{"-b", "+8"}, true},
      {{"-b", "08"}, true},
      {{"-b", "12"}, false},
      {{"-b", "16x"}, false},
      {{"-b", "x16"}, false},
      {{"-b", "8 8"}, false},
      {{"-b", "0x8"}, false},
      {{"-b", ""}, false},
      {{"-b", " "}, false},
      {{"-b", "4294967304"}, false},   // 8 after wrapping at 32 bits
      {{"-b", "-4294967288"}, false},  // 8 after wrapping the other way
      {{"-b", "99999999999999999999999"}, false},
      {{"-b", "0"}, false},
      {{"-b", "-8"}, false},
      {{"-b", "16.0"}, false},
      {{"-r", "44.1"}, false},
      {{"-r", "9"}, false},
      {{"-r", "10"}, true},
      {{"-r", "1000000"}, true},
      {{"-r", "1000001"}, false},
      {{"-r", "0"}, false},
      {{"-r", "-0"}, false},
      {{"-r", "-44100"}, false},
      {{"-r", "1e308"}, false},
      {{"-r", "4294967306"}, false},  // 10 after wrapping
      {{"-r", " 48000 "}, true},
      // -q: one block's advance must stay below a day at the final rate.
      {{"-q", "939130"}, true},
      {{"-q", "939131"}, false},
      {{"-q", "0"}, true},
      {{"-q", "-5"}, true},
      {{"-q", "-0"}, true},
      {{"-q", "-2147483648"}, true},
      {{"-q", "-2147483649"}, false},
      {{"-q", "2147483647"}, false},
      {{"-q", "2147483648"}, false},
      {{"-q", "60x"}, false},
      {{"-r", "8000", "-q", "1349999"}, true},
      {{"-r", "8000", "-q", "1350000"}, false},
      {{"-q", "1349999", "-r", "8000"}, true},  // the bound is taken at the rate the scan ends with
      {{"-r", "8000", "-q", "939131", "-r", "44100"}, false},
      {{"-r", "10", "-q", "863999"}, true},
      {{"-r", "10", "-q", "864000"}, false},
      {{"-L", "1:30"}, true},
      {{"-L", "1:30 "}, true},
      {{"-L", " 1:30"}, true},
      {{"-L", "0:0"}, true},
      {{"-L", "23:59:59"}, true},
      {{"-L", "1:30x"}, false},
      {{"-L", "1:30:"}, false},
      {{"-L", "24:00"}, false},
      {{"-L", "12:60"}, false},
      {{"-L", "12:00:60"}, false},
      {{"-L", "0:0:60"}, false},
      {{"-L", "-0:-0"}, true},
      {{"-L", "123:00"}, false},
      {{"-L", "000:00"}, false},
      {{"-L", "9999999999999999999:00"}, false},
      {{"-L", "1"}, false},
      {{"-L", ""}, false},
  };
  const std::string seq = plainSeq();
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-D");
    args.push_back(seq);
    RunResult r = runPelorin(args);
    EXPECT_EQ(r.status, c.accepted ? 0 : 1) << shown(c.args);
    EXPECT_EQ(r.err, c.accepted ? "" : usageText()) << shown(c.args);
    EXPECT_EQ(r.out, c.accepted ? ONE_PERIOD : "") << shown(c.args);
  }
}

// The usage text for an argument comes before the WAV checks.
TEST(OptionArguments, RefusedBeforeTheWavChecks) {
  for (const char* refused : {"-q", "-r", "-b", "-L"}) {
    RunResult r = runPelorin({"-W", refused, refused[1] == 'q' ? "939131" : "x", plainSeq()});
    EXPECT_EQ(r.status, 1) << refused;
    EXPECT_EQ(r.err, usageText()) << refused;
  }
}

// Renders with args followed by the plain sequence into name and returns its bytes.
std::string render(std::vector<std::string> args, const std::string& name, const RunOptions& options = {}) {
  args.push_back(plainSeq());
  RunResult r = runPelorin(args, options);
  EXPECT_EQ(r.status, 0) << shown(args) << r.err;
  EXPECT_EQ(r.err, "") << shown(args);
  return readFile(testDir() + "/" + name);
}

// -L gives the length, -b the sample size, -r the rate, and the last of
// several occurrences wins; bytes are frames x 2 channels x sample size.
TEST(OptionEffects, LengthSampleSizeAndRate) {
  struct Case {
    std::vector<std::string> args;
    std::size_t bytes;
  } cases[] = {
      {{"-L", "1:30", "-r", "10", "-b", "8"}, 5400u * 10 * 2},
      {{"-L", "1:5", "-r", "10", "-b", "8"}, 3900u * 10 * 2},  // 1:5 is 01:05, not 01:50
      {{"-L", "0:0:1", "-r", "8000"}, 8000u * 4},
      {{"-L", "0:0:1", "-r", "8000", "-b", "8"}, 8000u * 2},
      {{"-L", "0:0:1", "-r", "8000", "-b", "8", "-b", "16"}, 8000u * 4},
      {{"-L", "9:00", "-L", "0:0:2", "-r", "8000"}, 2u * 8000 * 4},
      {{"-L", "0:0:1"}, 44100u * 4},
      // The lowest rates and the highest.
      {{"-r", "10", "-L", "0:0:1"}, 10u * 4},
      {{"-r", "11", "-L", "0:0:1"}, 11u * 4},
      {{"-r", "1000000", "-L", "0:0:1"}, 1000000u * 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-S", "-Q", "-o", "out.raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(render(args, "out.raw").size(), c.bytes) << shown(c.args);
  }
}

TEST(OptionEffects, GroupedLettersTakeTheirArgumentsInOrder) {
  std::string grouped = render({"-SQ", "-ob", "grouped.raw", "8", "-L", "0:0:1", "-r", "8000"}, "grouped.raw");
  std::string separate =
      render({"-S", "-Q", "-o", "separate.raw", "-b", "8", "-L", "0:0:1", "-r", "8000"}, "separate.raw");
  EXPECT_EQ(grouped.size(), 16000u);
  EXPECT_EQ(grouped, separate);
  std::string all = render({"-SQLrbo", "0:0:1", "8000", "8", "all.raw"}, "all.raw");
  EXPECT_EQ(all, separate);
}

TEST(OptionEffects, LaterOutputFileWins) {
  render({"-S", "-Q", "-L", "0:0:1", "-o", "first.raw", "-o", "second.raw"}, "second.raw");
  EXPECT_EQ(readFile(testDir() + "/second.raw").size(), 44100u * 4);
  EXPECT_FALSE(exists(testDir() + "/first.raw"));  // never created
}

// -q with any multiplier of 0 or less runs at normal speed from the first time
// line, as -S does; without them the output starts at the (frozen) clock.
TEST(OptionEffects, QuickStartsAtTheFirstTimeLine) {
  std::string seq = writeFile("two.seq", "a: 200+0/50\nb: 330+0/50\n06:00 a\n18:00 b\n");
  RunOptions frozen;
  frozen.frozen_at = "2026-12-22 20:00:00";
  auto play = [&](std::vector<std::string> args, const std::string& name) {
    args.insert(args.end(), {"-Q", "-r", "8000", "-L", "0:0:1", "-o", name, seq});
    RunResult r = runPelorin(args, frozen);
    EXPECT_EQ(r.status, 0) << shown(args) << r.err;
    return readFile(testDir() + "/" + name);
  };
  std::string from_start = play({"-S"}, "start.raw");
  std::string from_clock = play({}, "clock.raw");
  ASSERT_EQ(from_start.size(), 32000u);
  EXPECT_NE(from_start, from_clock);
  EXPECT_EQ(play({"-q", "0"}, "q0.raw"), from_start);
  EXPECT_EQ(play({"-q", "-5"}, "q-5.raw"), from_start);
  EXPECT_EQ(play({"-q", "1"}, "q1.raw"), from_start);
  // Written after every -o and -O, -q 0 still means 1: for a length, and for
  // the end of the sequence, which a speed of 0 would divide by.
  RunResult after_o = runPelorin({"-Q", "-r", "8000", "-L", "0:0:1", "-o", "q0-after-o.raw", "-q", "0", seq}, frozen);
  EXPECT_EQ(after_o.status, 0) << after_o.err;
  EXPECT_EQ(readFile(testDir() + "/q0-after-o.raw"), from_start);
  std::string second = writeFile("second.seq", "a: 200+0/50\nb: 330+0/50\n06:00 a\n06:00:01 b\n");
  RunResult to_end = runPelorin({"-Q", "-r", "8000", "-S", "-E", "-O", second}, frozen);
  ASSERT_EQ(to_end.status, 0) << to_end.err;
  ASSERT_EQ(to_end.out.size(), 32000u);
  RunResult after_O = runPelorin({"-Q", "-r", "8000", "-E", "-O", "-q", "0", second}, frozen);
  EXPECT_EQ(after_O.status, 0) << after_O.err;
  EXPECT_TRUE(after_O.out == to_end.out) << after_O.out.size() << " bytes";
}

// NOW and a start without -S are one reading of the clock. Under a clock that
// steps a second at every reading, a second reading would start the output a
// second or more after NOW: -E to a last time line at NOW would then cover
// nearly a day (too long for a WAV), and five seconds after NOW only four.
// Twelve runs of each give the same bytes.
TEST(OptionEffects, NowAndTheStartAreOneReadingOfTheClock) {
  const std::string SETS = "a: 200+10/20\nb: 100+4/30 pink/10\n";
  std::string last_now = writeFile("last-now.seq", SETS + "09:00 a\nNOW b\n");
  std::string five = writeFile("five.seq", SETS + "NOW a\nNOW+00:00:05 b\n");
  RunOptions stepping = frozenAt("@2026-12-22 10:00:00 i1.0");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool endless;      // stopped by SIGTERM once its first 64 KiB are out
    std::size_t data;  // the bytes of sample data the header announces
  } cases[] = {
      {"-E to a last time line at NOW has no end", {"-Q", "-E", "-W", "-O", last_now}, true, 0xFFFFFFFFu},
      {"-E to NOW+00:00:05", {"-Q", "-E", "-W", "-O", five}, false, 5 * 44100 * 4},
      {"-S -E, which reads no clock", {"-Q", "-S", "-E", "-W", "-O", five}, false, 5 * 44100 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = stepping;
    if (c.endless) {
      options.stop_signal = SIGTERM;
      options.stop_after_out = 44 + 64 * 1024;
    }
    std::string first;
    for (int run = 0; run < 12; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run + 1);
      RunResult r = runPelorin(c.args, options);
      EXPECT_EQ(r.status, c.endless ? 128 + SIGTERM : 0);
      EXPECT_EQ(r.err, "");
      ASSERT_GE(r.out.size(), c.endless ? options.stop_after_out : 44 + c.data);
      EXPECT_EQ(le32(r.out, 40), c.data);
      if (!c.endless) {
        EXPECT_EQ(r.out.size(), 44 + c.data);
      }
      std::string bytes = r.out.substr(0, c.endless ? options.stop_after_out : r.out.size());
      if (run == 0) first = bytes;
      EXPECT_TRUE(bytes == first) << "not the bytes of the first run";
    }
  }
}

// The two WAV checks, in their order, before the sequence or the tone-specs
// are read.
TEST(WavChecks, MessagesInOrder) {
  const std::string seq = plainSeq();
  std::string too_long(5000, 'p');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-W", seq}, WAV_OUTPUT},
      {{"-W", "-L", "1:00", seq}, WAV_OUTPUT},
      {{"-W", "-E", seq}, WAV_OUTPUT},
      {{"-W", "-o", "f.wav", seq}, WAV_LENGTH},
      {{"-W", "-O", seq}, WAV_LENGTH},
      {{"-W", testDir() + "/missing.seq"}, WAV_OUTPUT},
      {{"-W", "-o", "f.wav", "-i", "{"}, WAV_LENGTH},
      {{"-W", "-i", too_long}, WAV_OUTPUT},
      {{"-D", "-W", seq}, WAV_OUTPUT},
  };
  for (const Case& c : cases) {
    RunResult r = runPelorin(c.args);
    EXPECT_EQ(r.status, 1) << shown(c.args);
    EXPECT_EQ(r.err, c.err) << shown(c.args);
    EXPECT_EQ(r.out, "") << shown(c.args);
  }
  EXPECT_FALSE(exists(testDir() + "/f.wav"));  // no output opened
}

TEST(WavChecks, PassingChecksWriteAWavFile) {
  RunResult r = runPelorin({"-W", "-S", "-Q", "-o", "out.wav", "-b", "8", "-r", "8000", "-L", "0:0:2", plainSeq()});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult info = runProgram({"soxi", testDir() + "/out.wav"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Channels       : 2\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Sample Rate    : 8000\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Precision      : 8-bit\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Duration       : 00:00:02.00 = 16000 samples"), std::string::npos) << info.out;
}

// A zero length passes the check but sets no budget: the output goes on until
// the reader stops taking it.
TEST(WavChecks, ZeroLengthOutputDoesNotStop) {
  std::string cmd = "'" + pelorinPath() + "' -W -O -L 00:00 -S -Q -r 8000 '" + plainSeq() +
                    "' 2>err.txt | head -c 1000000 | wc -c; cat err.txt";
  RunResult r = runProgram({"/bin/sh", "-c", cmd});
  EXPECT_EQ(r.out, "1000000\nOutput error\n");
}

std::string immediateListing(const std::vector<std::string>& specs) {
  std::vector<std::string> args = {"-D", "-i"};
  args.insert(args.end(), specs.begin(), specs.end());
  RunResult r = runPelorin(args);
  EXPECT_EQ(r.status, 0) << shown(specs) << r.err;
  EXPECT_EQ(r.err, "") << shown(specs);
  return r.out;
}

TEST(ImmediateLine, WordsBecomeOneToneSetAtMidnight) {
  struct Case {
    std::vector<std::string> specs;
    std::string listing;
  } cases[] = {
      {{"200+10/20"}, ONE_PERIOD},
      {{"200+10/20", "pink/30"},
       "* 00:00:00 200.00+10.00/20.00 pink/30.00\n  00:00:00  ::                 ::       \n\n"},
      {{"200+10/20 pink/30"},  // the assembled line is split into words again
       "* 00:00:00 200.00+10.00/20.00 pink/30.00\n  00:00:00  ::                 ::       \n\n"},
      {{"-", "200+10/20"}, "* 00:00:00 - 200.00+10.00/20.00\n  00:00:00 -  ::               \n\n"},
      {{"-"}, "* 00:00:00 -\n  00:00:00 -\n\n"},
      {{""}, "* 00:00:00 -\n  00:00:00 -\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(immediateListing(c.specs), c.listing) << shown(c.specs);
  // Options may still follow -i up to the first tone-spec.
  RunResult quiet = runPelorin({"-D", "-i", "-Q", "200+10/20"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "\n");
}

TEST(ImmediateLine, FaultsReportLineZero) {
  struct Case {
    std::vector<std::string> specs;
    std::string err;
  } cases[] = {
      {{"200+10/20", "-Q"}, "Bad sequence file content at line: 0\n  immediate: 200+10/20 -Q\n"},
      {{"200+10/20#x"}, "Bad sequence file content at line: 0\n  immediate: 200+10/20#x\n"},
      {{"pink/inf"}, "Bad sequence file content at line: 0\n  immediate: pink/inf\n"},
      {{" 200+10/20 ", "x"}, "Bad sequence file content at line: 0\n  immediate:  200+10/20  x\n"},
      {{"{"}, "End-of-file within block definition (missing '}')\n"},
      {{"{", "}"}, "Bad sequence file content at line: 0\n  immediate: { }\n"},
      {{"{", "200+10/20"}, "Bad sequence file content at line: 0\n  immediate: { 200+10/20\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-D", "-i"};
    args.insert(args.end(), c.specs.begin(), c.specs.end());
    RunOptions with_input;
    with_input.input = "}\n";  // never read: -i takes no stream
    RunResult r = runPelorin(args, with_input);
    EXPECT_EQ(r.status, 1) << shown(c.specs);
    EXPECT_EQ(r.err, c.err) << shown(c.specs);
    EXPECT_EQ(r.out, "") << shown(c.specs);
  }
}

// The -i line is "immediate:", a blank before each word, and the NUL, in 4096
// characters: 2042 words "-" fill it, as does one word of 4084 characters; a
// character more does not fit, and that is found before any tone-spec is read.
TEST(ImmediateLine, LineMustFitTheBuffer) {
  const std::string WORD_4084 = std::string(4084 - 9, '0') + "200+10/20";
  const std::vector<std::string> DASHES(2042, "-");
  struct Case {
    const char* what;
    std::vector<std::string> specs;
    std::string listing;  // empty: too long
  } cases[] = {
      {"2042 words", DASHES, "* 00:00:00 -\n  00:00:00 -\n\n"},
      {"2043 words", join(DASHES, {"-"}), ""},
      {"2043 words, the last not a tone-spec", join(DASHES, {"pink/nonsense"}), ""},
      {"one word of 4084 characters", {WORD_4084}, ONE_PERIOD},
      {"one word of 4085 characters", {"0" + WORD_4084}, ""},
      {"1000 words", std::vector<std::string>(1000, "-"), "* 00:00:00 -\n  00:00:00 -\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.listing.empty()) {
      EXPECT_EQ(immediateListing(c.specs), c.listing);
      continue;
    }
    RunResult r = runPelorin(join({"-D", "-i"}, c.specs));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Tone-specs too long\n");
  }
}

// The output is chosen only when the loop starts, so -D needs none and a
// faulty sequence is reported first. Without -o and -O the run plays on the
// sound device (here one that does not exist), or says that this build
// cannot play.
TEST(OutputChoice, CheckedAfterTheSequence) {
  const std::string NO_OUTPUT = PELORIN_PLAYS
                                    ? "Can't open sound device \"pelorin-no-such-device\": No such file or directory\n"
                                    : "Direct output to soundcard not supported on this platform.\n"
                                      "Use -o or -O to write raw data, or -Wo or -WO to write a WAV file.\n";
  RunOptions no_device;
  no_device.env = {"AUDIODEV=pelorin-no-such-device"};
  RunResult none = runPelorin({"-Q", plainSeq()}, no_device);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, NO_OUTPUT);
  RunResult faulty = runPelorin({"-Q", writeFile("bad.seq", "a: 200+10/20\n00:00 b\n")});
  EXPECT_EQ(faulty.status, 1);
  EXPECT_EQ(faulty.err, "Name \"b\" not defined, line 2:\n  00:00 b\n");
  RunResult listed = runPelorin({"-D", plainSeq()});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, ONE_PERIOD);
}

}  // namespace
}  // namespace pelorin::e2e
