// The master volume (-v), the fade-out timer (-F) and the warning of
// saturated samples, as a user meets them: the samples of real renders, the
// same on any number of workers, a FLAC file read back by the reference
// decoder, and what a terminal shows against a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

const std::string FROZEN = "2026-12-22 12:00:00";

RunOptions frozenRun(const std::string& threads = "") {
  RunOptions options = frozenAt(FROZEN);
  options.file_size_limit = 64LL << 20;
  if (!threads.empty()) options.env = {threads};
  return options;
}

// A loud session of every common kind: two tones near full scale between
// them, with a noise, so that each sample stands for a sum of its own.
const std::vector<std::string> LOUD = {"-i", "200+10/45", "300-4/30", "pink/15"};

std::vector<std::int16_t> rawOf(const std::vector<std::string>& args, const RunOptions& run = frozenRun()) {
  RunResult r = runPelorin(join({"-S", "-O"}, args), run);
  EXPECT_EQ(r.status, 0) << r.err;
  return samples16(r.out);
}

// -v 0, however it is written, gives the bytes of a run without -v, for
// every bundled example over its whole span at 600 times the speed.
TEST(Volume, ZeroIsTheSameBytesForEveryExample) {
  for (const std::string& name : bundledExamples()) {
    if (exampleHasBed(name) && !PELORIN_SOUND_FILES) continue;
    SCOPED_TRACE(name);
    std::string seq = example(name);
    RunResult plain = runPelorin({"-q", "600", "-E", "-O", seq}, frozenRun());
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GT(plain.out.size(), 44100u * 4);
    for (const char* zero : {"0", "-0.0"}) {
      RunResult r = runPelorin({"-v", zero, "-q", "600", "-E", "-O", seq}, frozenRun());
      EXPECT_EQ(r.status, 0) << zero;
      EXPECT_TRUE(r.out == plain.out) << "-v " << zero << " changed the samples";
      EXPECT_EQ(r.err, plain.err) << zero;
    }
  }
  for (const char* zero : {"0", "-0", "0.0", "+0.00", "0.04"}) {
    RunResult r = runPelorin(join({"-v", zero, "-L", "0:0:5", "-S", "-O"}, LOUD), frozenRun());
    EXPECT_TRUE(r.out == runPelorin(join({"-L", "0:0:5", "-S", "-O"}, LOUD), frozenRun()).out) << zero;
  }
}

// -v -6.0 is the samples of the run without it times 0.5012, each within one
// step, on a session at half of full scale; on one near full scale, times the
// gain's exact value, 10^(-6/20) (0.501187: the four places of 0.5012 are
// 0.4 of a step off at full scale). +20 and -60 in proportion, within the
// step that their own rounding and the unscaled sample's add up to.
TEST(Volume, ScalesEverySampleByItsGain) {
  const std::vector<std::string> half = {"-i", "200+10/25", "300-4/15", "pink/10"};
  struct Case {
    std::vector<std::string> session;
    const char* volume;
    double gain, within;
  } cases[] = {{half, "-6.0", 0.5012, 1.0},
               {LOUD, "-6", std::pow(10.0, -6.0 / 20), 1.0},
               {LOUD, "-20", 0.1, 0.56},
               {LOUD, "-60", 0.001, 0.51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    std::vector<std::int16_t> plain = rawOf(join({"-L", "0:0:20"}, c.session));
    std::vector<std::int16_t> scaled = rawOf(join({"-v", c.volume, "-L", "0:0:20"}, c.session));
    ASSERT_EQ(plain.size(), 20u * 44100 * 2);
    ASSERT_EQ(scaled.size(), plain.size());
    double worst = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::fabs(scaled[i] - plain[i] * c.gain));
    EXPECT_LE(worst, c.within);
    std::printf("-v %s: largest difference from the samples times %.6f: %.3f steps\n", c.volume, c.gain, worst);
  }
}

// At +20 dB a session near full scale saturates: the samples that would pass
// the range's ends are held at them, each on its own side, never wrapped
// round to the other; the rest are ten times the unscaled ones.
TEST(Volume, TwentyDecibelsSaturatesAndNeverWraps) {
  std::vector<std::int16_t> plain = rawOf(join({"-L", "0:0:10"}, LOUD));
  std::vector<std::int16_t> loud = rawOf(join({"-v", "20", "-L", "0:0:10"}, LOUD));
  ASSERT_EQ(loud.size(), plain.size());
  std::size_t held = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    double exact = plain[i] * 10.0;
    if (exact > 32767 - 10 || exact < -32768 + 10) {
      if (std::fabs(exact) > 32768 + 10) {
        ASSERT_EQ(loud[i], plain[i] > 0 ? 32767 : -32768) << i;
        ++held;
      }
    } else {
      ASSERT_NEAR(loud[i], exact, 5.5) << i;
    }
    if (plain[i] != 0) {
      ASSERT_EQ(loud[i] > 0, plain[i] > 0) << i;
    }
  }
  EXPECT_GT(held, plain.size() / 2);
}

// The RMS of the samples of one ear from frame `from` for `count` frames.
double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t f = from; f < from + count; ++f) sum += static_cast<double>(s[2 * f]) * s[2 * f];
  return std::sqrt(sum / static_cast<double>(count));
}

// The faded samples against the plain ones: the same before the fade's
// `fade` last frames of `total`, then the level in a straight line to 0 at
// the last frame, each 10 ms window within 1 % of the line; the last frame 0.
void expectFadedOut(const std::vector<std::int16_t>& plain, const std::vector<std::int16_t>& faded, std::size_t total,
                    std::size_t fade) {
  ASSERT_EQ(plain.size(), 2 * total);
  ASSERT_EQ(faded.size(), 2 * total);
  std::size_t start = total - fade;
  auto unfaded = static_cast<std::ptrdiff_t>(2 * start);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + unfaded, faded.begin()))
      << "the samples before the fade differ";
  if (start > 0) {
    // The last frame at the full level, and one a hundredth into the fade below it.
    EXPECT_NE(faded[2 * start - 2], 0);
    std::size_t f = start + fade / 100;
    EXPECT_LT(std::abs(faded[2 * f]), std::abs(plain[2 * f]) + 1);
  }
  constexpr std::size_t WINDOW = 441;
  double worst = 0;
  for (std::size_t from = start; from + WINDOW <= total; from += WINDOW) {
    double line = (static_cast<double>(total - from) - WINDOW / 2.0) / static_cast<double>(fade);
    double level = rms(faded, from, WINDOW) / rms(plain, from, WINDOW);
    worst = std::max(worst, std::fabs(level - line));
  }
  EXPECT_LE(worst, 0.01);
  std::printf("the fade's level against its line, at worst: %.5f\n", worst);
  EXPECT_EQ(faded[2 * total - 2], 0);
  EXPECT_EQ(faded[2 * total - 1], 0);
}

// A minute with -F 0:00:10: the render without it for 50 s, then down to
// silence at the last frame, in raw data, a WAV file and a FLAC file read
// back by the reference decoder.
TEST(Fade, TheLastTenSecondsOfAMinuteFallToSilence) {
  const std::vector<std::string> minute = join({"-L", "0:1:0"}, LOUD);
  std::vector<std::int16_t> plain = rawOf(minute);
  constexpr std::size_t TOTAL = 60 * 44100, FADE = 10 * 44100;
  {
    SCOPED_TRACE("raw");
    expectFadedOut(plain, rawOf(join({"-F", "0:00:10"}, minute)), TOTAL, FADE);
  }
  {
    SCOPED_TRACE("WAV");
    RunResult r = runPelorin(join({"-F", "0:00:10", "-S", "-W", "-o", "faded.wav"}, minute), frozenRun());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string wav = readFile(testDir() + "/faded.wav");
    ASSERT_GT(wav.size(), 44u);
    expectFadedOut(plain, samples16(wav.substr(44)), TOTAL, FADE);
  }
  if (PELORIN_ENCODES) {
    SCOPED_TRACE("FLAC");
    RunResult r = runPelorin(join({"-F", "0:00:10", "-S", "-o", "faded.flac"}, minute), frozenRun());
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult d = runProgram({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                              testDir() + "/decoded.raw", testDir() + "/faded.flac"});
    ASSERT_EQ(d.status, 0) << d.err;
    expectFadedOut(plain, samples16(readFile(testDir() + "/decoded.raw")), TOTAL, FADE);
  }
}

// With -E the fade ends where the sequence does; with -q it takes the last
// `time' of the generated time (an hour at 60 times the speed: 10 minutes of
// fade are 10 s of audio); a fade longer than the length takes the whole
// length, from the full level at the first frame.
TEST(Fade, FollowsTheEndOfTheSequenceTheSpeedAndAShortLength) {
  std::string seq = writeFile("minute.seq",
                              "a: 200+10/45 pink/20\n"
                              "b: 300-4/45 pink/20\n"
                              "12:00:00 a ->\n"
                              "12:00:30 b\n"
                              "12:01:00 b\n");
  {
    SCOPED_TRACE("-E");
    std::vector<std::int16_t> plain = rawOf({"-E", seq});
    expectFadedOut(plain, rawOf({"-E", "-F", "0:0:20", seq}), 60 * 44100, 20 * 44100);
  }
  {
    SCOPED_TRACE("-q");
    std::vector<std::int16_t> plain = rawOf({"-q", "60", "-L", "0:1:0", seq});
    std::vector<std::int16_t> faded = rawOf({"-q", "60", "-L", "0:1:0", "-F", "0:10", seq});
    // A block of 2048 frames moves the clock on by 60 x 46 ms and 28829/65536
    // ms: ten minutes of it are 445146 frames, 10.09 s.
    auto fade = static_cast<std::size_t>(600000 / (60 * 46 + 28829 / 65536.0) * 2048);
    EXPECT_EQ(fade, 445146u);
    expectFadedOut(plain, faded, 60 * 44100, fade);
  }
  {
    SCOPED_TRACE("longer than the length");
    std::vector<std::int16_t> plain = rawOf(join({"-L", "0:0:5"}, LOUD));
    std::vector<std::int16_t> faded = rawOf(join({"-L", "0:0:5", "-F", "1:00"}, LOUD));
    EXPECT_EQ(faded[0], plain[0]);
    expectFadedOut(plain, faded, 5 * 44100, 5 * 44100);
  }
}

// The volume and the fade give the same bytes serially and on 2, 3 and 8
// workers, for raw data, a WAV file and a FLAC file, and so does the warning
// on a terminal.
TEST(VolumeAndFade, AreTheSameBytesOnAnyNumberOfWorkers) {
  const std::vector<std::string> args = join({"-S", "-L", "0:1:0", "-v", "7.5", "-F", "0:0:20"}, LOUD);
  struct Output {
    std::vector<std::string> options;
    std::string file;
    std::size_t least;  // bytes at least
  };
  std::vector<Output> outputs = {{{"-o", "out.raw"}, "out.raw", 60u * 44100 * 4},
                                 {{"-W", "-o", "out.wav"}, "out.wav", 60u * 44100 * 4 + 44}};
  if (PELORIN_ENCODES) outputs.push_back({{"-o", "out.flac"}, "out.flac", 100000});
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.file);
    std::vector<std::string> line = join(output.options, args);
    RunResult serial = runPelorin(line, frozenRun("PELORIN_THREADS=1"));
    ASSERT_EQ(serial.status, 0) << serial.err;
    std::string bytes = readFile(testDir() + "/" + output.file);
    ASSERT_GE(bytes.size(), output.least);
    for (int workers : {2, 3, 8}) {
      SCOPED_TRACE(workers);
      RunResult parallel = runPelorin(line, frozenRun("PELORIN_THREADS=" + std::to_string(workers)));
      EXPECT_EQ(parallel.status, 0);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(testDir() + "/" + output.file) == bytes) << "the bytes differ";
    }
  }
  TerminalOptions tty;
  tty.columns = 120;
  tty.run = frozenRun("PELORIN_THREADS=1");
  RunResult serial = runOnTerminal(join({"-o", "out.raw"}, args), tty);
  EXPECT_NE(serial.err.find("clipping"), std::string::npos);
  for (int workers : {2, 3, 8}) {
    tty.run = frozenRun("PELORIN_THREADS=" + std::to_string(workers));
    RunResult parallel = runOnTerminal(join({"-o", "out.raw"}, args), tty);
    EXPECT_EQ(parallel.err, serial.err) << workers;
  }
}

// -F without a length has nothing to fade the end of.
TEST(Fade, WithoutALengthIsRefused) {
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"-S", "-F", "0:10", "-o", "never.raw", "-i", "200+10/20"},
           {"-S", "-F", "0:10", "-L", "0:00", "-o", "never.raw", "-i", "200+10/20"}}) {
    RunResult r = runPelorin(line, frozenRun());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Use -L or -E with -F: it fades out the end of that length\n");
    EXPECT_FALSE(exists(testDir() + "/never.raw"));
  }
  RunResult bad = runPelorin({"-F", "ten", "-i", "200+10/20"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, usageText());
}

// A volume outside -60 to +20 dB, or not a number, is refused with the usage
// text; on a terminal a line after it names the range.
TEST(Volume, RefusesWhatIsNoVolumeOfTheRange) {
  const std::string range = "the volume must be a number of dB from -60 to +20, such as -6 or 3.5";
  for (const char* word : {"25", "20.01", "-60.1", "-60.001", "100000000000000000000", "ten", "", " ", "-", ".", "1e1",
                           "nan", "inf", "--5", "5dB", "0x10", "3,5", "1.2.3"}) {
    SCOPED_TRACE(std::string("'") + word + "'");
    RunResult piped = runPelorin({"-v", word, "-S", "-L", "0:0:1", "-o", "never.raw", "-i", "200+10/20"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, usageText());
    RunResult tty = runOnTerminal({"-v", word, "-S", "-L", "0:0:1", "-o", "never.raw", "-i", "200+10/20"});
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, usageText().substr(0, usageText().size() - 1) + "\n-v \"" + word + "\": " + range + "\n");
    EXPECT_FALSE(exists(testDir() + "/never.raw"));
  }
  RunResult missing = runOnTerminal({"-S", "-v"});
  EXPECT_NE(missing.err.find("-v needs a volume after it: dB from -60 to +20"), std::string::npos) << missing.err;
  // The ends and the forms of the range are taken; a finer fraction is
  // rounded to the nearest tenth.
  std::string plain = runPelorin({"-S", "-L", "0:0:1", "-O", "-v", "3.5", "-i", "200+10/20"}).out;
  for (const char* same : {"3.50", " 3.5 ", "+3.5", "3.45", "3.549"}) {
    RunResult r = runPelorin({"-S", "-L", "0:0:1", "-O", "-v", same, "-i", "200+10/20"});
    EXPECT_EQ(r.status, 0) << same;
    EXPECT_TRUE(r.out == plain) << same;
  }
  for (const char* end : {"-60", "-60.00", "20", "+20.0", "-.5"}) {
    RunResult r = runPelorin({"-S", "-L", "0:0:1", "-O", "-v", end, "-i", "200+10/20"});
    EXPECT_EQ(r.status, 0) << end << ": " << r.err;
  }
}

// Voices at 150 % between them clip: on a terminal the status line says so
// and one line at the end counts the samples, names the time of the first
// and says what to do; in a pipe standard error and the output keep their
// bytes, those of the same run at its amplitudes, without a word of it.
TEST(Clipping, IsReportedOnATerminalAndNotInAPipe) {
  const std::vector<std::string> args = {"-S", "-L", "0:0:6", "-o", "loud.raw", "-i", "200+10/75", "300+10/75"};
  TerminalOptions tty;
  tty.columns = 120;
  tty.run = frozenRun();
  RunResult shown = runOnTerminal(args, tty);
  EXPECT_EQ(shown.status, 0);
  std::string tty_bytes = readFile(testDir() + "/loud.raw");
  EXPECT_NE(shown.err.find("  00:00:02 200.00+10.00/75.00 300.00+10.00/75.00  clipping  34%\r"), std::string::npos)
      << shown.err;
  std::size_t line = shown.err.find(" samples clipped, the first at 00:00:00: lower the amplitudes or use -v\n");
  ASSERT_NE(line, std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.size(),
            line + std::string(" samples clipped, the first at 00:00:00: lower the amplitudes or use -v\n").size());
  std::size_t count_at = shown.err.rfind('\n', line) + 1;
  long long count = std::stoll(shown.err.substr(count_at, line - count_at));
  // The count is the samples held at the range's ends.
  std::vector<std::int16_t> samples = samples16(tty_bytes);
  long long held =
      std::count_if(samples.begin(), samples.end(), [](std::int16_t s) { return s == 32767 || s == -32768; });
  EXPECT_GT(count, 0);
  EXPECT_NEAR(count, held, held / 50 + 10);
  RunResult piped = runPelorin(args, frozenRun());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err.find("clip"), std::string::npos) << piped.err;
  EXPECT_TRUE(readFile(testDir() + "/loud.raw") == tty_bytes);
  // A stop signal ends the run with the line too, after the status line.
  TerminalOptions stopped = tty;
  stopped.stop_signal = SIGTERM;
  stopped.stop_after = "clipping";
  RunResult ended = runOnTerminal({"-S", "-L", "1:0:0", "-o", "long.raw", "-i", "200+10/75", "300+10/75"}, stopped);
  EXPECT_EQ(ended.status, 128 + SIGTERM);
  std::size_t at = ended.err.find(" samples clipped, the first at 00:00:00: lower the amplitudes or use -v\n");
  EXPECT_NE(at, std::string::npos) << ended.err;
  ASSERT_NE(at, std::string::npos);
  std::size_t line_start = ended.err.rfind('\n', at) + 1;  // the count stands at the start of a line
  EXPECT_GT(at, line_start);
  EXPECT_EQ(ended.err.find_first_not_of("0123456789", line_start), at);
  std::remove((testDir() + "/long.raw").c_str());
  // The same run at a lower volume clips no more, and says nothing of it.
  RunResult lowered = runOnTerminal(join({"-v", "-4"}, args), tty);
  EXPECT_EQ(lowered.err.find("clip"), std::string::npos) << lowered.err;
  EXPECT_NE(lowered.err.find("  -4.0 dB"), std::string::npos) << lowered.err;
}

}  // namespace
}  // namespace pelorin::e2e
