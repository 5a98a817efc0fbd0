// The whole program playing: lengths, the produced tones, the displays on
// standard error, and the pace of raw output to a slow reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run.h"
#include "e2e/spectrum.h"

namespace pelorin::e2e {
namespace {

constexpr char FROZEN[] = "2026-12-22 12:00:00";

// One channel of interleaved 16-bit little-endian stereo.
std::vector<double> channel16(const std::string& raw, int which) {
  std::vector<double> out;
  for (std::size_t at = 2 * static_cast<std::size_t>(which); at + 1 < raw.size(); at += 4)
    out.push_back(static_cast<std::int16_t>(le16(raw, at)));
  return out;
}

// Frequency from the first to the last rising zero crossing, each placed
// between its two samples by linear interpolation.
double risingCrossingFrequency(const std::vector<double>& x, int rate) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double at = static_cast<double>(i - 1) + -x[i - 1] / (x[i] - x[i - 1]);
      if (count == 0) first = at;
      last = at;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) / ((last - first) / rate);
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Runs pelorin with its standard output cut off after limit bytes, for runs
// that would go on forever if their end were lost: such a run then fails at
// once with "Output error" instead of filling memory.
RunResult runCapped(std::size_t limit, const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> full{"bash", "-c", "set -o pipefail; \"$0\" \"$@\" | head -c " + std::to_string(limit),
                                pelorinPath()};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram(full, options);
}

// --- Lengths ---------------------------------------------------------------

struct WavCase {
  std::vector<std::string> extra;
  int rate, bits;
};

TEST(Playback, WavFromFirstToLastTimeLineHoldsTheSpanToTheFrame) {
  const WavCase cases[] = {{{}, 44100, 16}, {{"-r", "8000", "-b", "8"}, 8000, 8}, {{"-r", "48000"}, 48000, 16}};
  const long long span_ms = 3 * 60000;  // 23:59 to 00:02, across midnight
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.rate);
    std::string wav = testDir() + "/night.wav";
    std::vector<std::string> args = c.extra;
    for (const char* a : {"-S", "-E", "-W", "-o", "night.wav"}) args.push_back(a);
    args.push_back(fixture("play-night.seq"));
    RunResult r = runPelorin(args, frozenAt(FROZEN));
    ASSERT_EQ(r.status, 0) << r.err;
    int bps = c.bits / 4;
    long long frames = span_ms * c.rate / 1000;
    std::string bytes = readFile(wav);
    ASSERT_EQ(static_cast<long long>(bytes.size()), 44 + frames * bps);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 24), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(le32(bytes, 28), static_cast<std::uint32_t>(c.rate * bps));
    EXPECT_EQ(le16(bytes, 32), bps);
    EXPECT_EQ(le16(bytes, 34), c.bits);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(soxInfo("-r", wav), std::to_string(c.rate));
    EXPECT_EQ(soxInfo("-c", wav), "2");
    EXPECT_EQ(soxInfo("-b", wav), std::to_string(c.bits));
    EXPECT_EQ(soxInfo("-s", wav), std::to_string(frames));
    EXPECT_EQ(soxInfo("-D", wav), "180.000000");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Outputting " + std::to_string(c.bits) + "-bit WAV data at " +
                                                         std::to_string(c.rate) + " Hz, file size " +
                                                         std::to_string(bytes.size()) + " bytes\n");
  }
}

TEST(Playback, LengthGivesExactByteCounts) {
  for (int rate : {8000, 44100, 48000}) {
    for (int bits : {8, 16}) {
      for (int seconds : {1, 7}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << bits << " bit, " << seconds << " s");
        RunResult r = runPelorin({"-Q", "-O", "-r", std::to_string(rate), "-b", std::to_string(bits), "-L",
                                  "00:00:0" + std::to_string(seconds), "-i", "200+10/20", "pink/10"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), static_cast<std::size_t>(seconds) * rate * (bits / 4));
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

struct EndCase {
  const char* what;
  std::vector<std::string> args;
  const char* seq;
  std::string frozen_at;
  std::size_t bytes;
};

TEST(Playback, EndStopsAtTheLastTimeLine) {
  const EndCase cases[] = {
      // A block of 92.88 ms covers 5520.88 ms at -q 60: the loop's clock needs
      // a little more than three seconds of audio for three minutes.
      {"-q 60: three minutes of generated time, by the loop's clock",
       {"-q", "60"},
       "play-night.seq",
       FROZEN,
       133543 * 4},
      {"-q 7 at 48000 Hz, to a whole frame", {"-q", "7", "-r", "48000"}, "play-night.seq", FROZEN, 1238437 * 4},
      {"-q 60 at 8000 Hz, whole-ms blocks: a sixtieth, as ever",
       {"-q", "60", "-r", "8000"},
       "play-night.seq",
       FROZEN,
       3 * 8000 * 4},
      {"without -S, from a frozen 23:00 to the last line at 01:00",
       {"-r", "100", "-b", "8"},
       "play-midnight.seq",
       "2026-12-22 23:00:00",
       2 * 3600 * 100 * 2},
      {"without -S, from 23:30:15.250 to 01:00, to the frame",
       {"-r", "100"},
       "play-midnight.seq",
       "2026-12-22 23:30:15.250",
       538475 * 4},
      {"a span too short for one frame still ends, after one", {"-q", "900000"}, "play-short.seq", FROZEN, 4},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"-Q", "-E", "-O"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(fixture(c.seq));
    RunResult r = runCapped(c.bytes + 1, args, frozenAt(c.frozen_at));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), c.bytes);
  }
}

// The bundled nights previewed sixty times as fast run to their end: the
// night's fade at 06:30, and the morning bell of sleep-cycles, which the
// preview used to lose. The header describes the frames written, the last
// status line stands in the final half-minute, and the sound ends on the
// fade's last quiet step, no longer cut off mid-tone.
TEST(Playback, PreviewsOfTheNightsReachTheirEnd) {
  struct Case {
    const char* example;
    long long frames;       // what the loop's clock needs to cover the span
    const char* last_time;  // the last status line's time is this or later
    const char* heard;      // text the last minutes' status lines show
  } cases[] = {
      {"night.seq", 21367029, "06:29:45", "06:29:"},
      {"sleep-cycles.seq", 21456058, "06:31:45", "bell+528.00/25.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    std::string wav = testDir() + "/preview.wav";
    RunResult r = runPelorin({"-q", "60", "-E", "-W", "-o", wav, example(c.example)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(soxInfo("-s", wav), std::to_string(c.frames));
    std::string bytes = readFile(wav);
    EXPECT_EQ(static_cast<long long>(bytes.size()), 44 + 4 * c.frames);
    EXPECT_EQ(le32(bytes, 40), static_cast<std::uint32_t>(4 * c.frames));
    std::string last = r.err.substr(r.err.rfind('\r', r.err.size() - 2) + 1);
    EXPECT_GE(last.substr(2, 8), c.last_time) << last;
    EXPECT_NE(r.err.substr(r.err.size() / 2).find(c.heard), std::string::npos);
    std::vector<std::int16_t> end = samples16(bytes.substr(bytes.size() - 4 * 100));
    int peak = 0;
    for (std::int16_t v : end) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_LT(peak, 1036) << "the end is the fade's last step, below -30 dBFS";
    std::remove(wav.c_str());
  }
}

TEST(Playback, OneFrameWavHeaderDescribesTheOneFrame) {
  RunResult r = runCapped(49, {"-Q", "-q", "900000", "-E", "-W", "-O", fixture("play-short.seq")});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), 48u);
  EXPECT_EQ(le32(r.out, 4), 40u);
  EXPECT_EQ(le32(r.out, 40), 4u);
}

// --- The tones -------------------------------------------------------------

struct ToneCase {
  const char* spec;
  int rate;
  double left, right;
};

TEST(Playback, BinauralVoiceHasCarrierPlusAndMinusHalfTheBeat) {
  const ToneCase cases[] = {
      {"200+10/50", 44100, 205, 195},
      {"400-6/30", 48000, 397, 403},
      {"1000+40/40", 8000, 1020, 980},
      {"90.5+2.5/80", 44100, 91.75, 89.25},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.spec);
    RunResult r = runPelorin({"-Q", "-O", "-r", std::to_string(c.rate), "-L", "00:00:03", "-i", c.spec});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(risingCrossingFrequency(channel16(r.out, 0), c.rate), c.left, 0.5);
    EXPECT_NEAR(risingCrossingFrequency(channel16(r.out, 1), c.rate), c.right, 0.5);
  }
}

// Mean power per frequency bin of each octave band [f, 2f) from lowest up,
// averaged over Hann-windowed segments.
std::vector<double> octaveDensities(const std::vector<double>& x, int rate, double lowest, int bands) {
  constexpr std::size_t N = 8192;
  std::vector<double> power(N / 2, 0);
  for (std::size_t start = 0; start + N <= x.size(); start += N) {
    std::vector<std::complex<double>> seg(N);
    for (std::size_t i = 0; i < N; ++i)
      seg[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / N));
    fft(seg);
    for (std::size_t k = 0; k < N / 2; ++k) power[k] += std::norm(seg[k]);
  }
  std::vector<double> density;
  double bin_hz = static_cast<double>(rate) / N;
  for (int b = 0; b < bands; ++b) {
    double lo = lowest * std::pow(2, b), sum = 0;
    int count = 0;
    for (std::size_t k = 1; k < N / 2; ++k) {
      double f = static_cast<double>(k) * bin_hz;
      if (f >= lo && f < 2 * lo) sum += power[k], ++count;
    }
    density.push_back(sum / count);
  }
  return density;
}

TEST(Playback, PinkNoiseLosesHalfItsPowerDensityPerOctave) {
  RunResult r = runPelorin({"-Q", "-O", "-L", "00:00:20", "-i", "pink/60"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> left = channel16(r.out, 0);
  ASSERT_EQ(left, channel16(r.out, 1));  // the same noise in both ears
  // 40 Hz to 5120 Hz: seven octaves, where the nine gliding stages shape the noise.
  std::vector<double> density = octaveDensities(left, 44100, 40, 7);
  for (std::size_t b = 1; b < density.size(); ++b) {
    SCOPED_TRACE(testing::Message() << "octave from " << 40 * (1 << b) << " Hz");
    double ratio = density[b] / density[b - 1];
    EXPECT_GT(ratio, 0.4);
    EXPECT_LT(ratio, 0.62);  // white noise would stay near 1, brown fall to 1/4
  }
  double slope = std::log2(density.back() / density.front()) / static_cast<double>(density.size() - 1);
  EXPECT_NEAR(slope, -1.0, 0.15);  // -3 dB per octave
}

// Root mean square of consecutive windows of one channel.
std::vector<double> windowRms(const std::vector<double>& x, std::size_t window) {
  std::vector<double> out;
  for (std::size_t start = 0; start + window <= x.size(); start += window) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += x[i] * x[i];
    out.push_back(std::sqrt(sum / static_cast<double>(window)));
  }
  return out;
}

TEST(Playback, BellStrikesAtItsPeriodBoundaryAndDecays) {
  constexpr int RATE = 8000;
  RunResult r = runPelorin({"-Q", "-S", "-E", "-O", "-r", "8000", fixture("play-bell.seq")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> left = channel16(r.out, 0);
  ASSERT_EQ(left.size(), 180u * RATE);
  ASSERT_EQ(left, channel16(r.out, 1));
  // The bell's period begins at 12:01:00, one minute in; channels change at
  // block boundaries, so the strike falls on the first 512-frame block from there.
  std::size_t first_sound = 0;
  while (first_sound < left.size() && left[first_sound] == 0) ++first_sound;
  EXPECT_EQ(first_sound % 512, 0u);
  EXPECT_GE(first_sound, 60u * RATE);
  EXPECT_LT(first_sound, 60u * RATE + 512);
  // 50 % of full scale: a peak of about 16384 at the strike.
  double peak = 0;
  for (std::size_t i = first_sound; i < first_sound + RATE / 100; ++i) peak = std::max(peak, std::abs(left[i]));
  EXPECT_NEAR(peak, 16384, 300);
  // Every quarter second quieter than the one before, silent within four seconds.
  std::vector<double> rms(windowRms(std::vector<double>(left.begin() + static_cast<long>(first_sound),
                                                        left.begin() + static_cast<long>(first_sound) + 4 * RATE),
                                    RATE / 4));
  for (std::size_t i = 1; i < rms.size(); ++i) {
    SCOPED_TRACE(i);
    if (rms[i - 1] > 0) {
      EXPECT_LT(rms[i], rms[i - 1]);
    }
  }
  EXPECT_GT(rms[0], 8000);
  EXPECT_LT(rms[12], rms[0] / 10);
  for (std::size_t i = first_sound + 4 * RATE; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
}

// --- Standard error ----------------------------------------------------------

std::string clockText(long long ms) {
  int t = static_cast<int>(ms % 86400000);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600000, t % 3600000 / 60000, t % 60000 / 1000);
  return text;
}

// The generated time after some blocks at 44100 Hz: each block adds mult x 92
// whole milliseconds, and its 57659/65536 ms fraction once.
long long afterBlocks(long long blocks, int mult) { return blocks * mult * 92 + blocks * 57659 / 65536; }

TEST(Playback, StatusLineCadenceFollowsTheSpeed) {
  // Ten seconds of audio: 107 full blocks, then a last partial one that ends the run.
  constexpr int LAST_FULL = 107;
  for (int mult : {1, 20, 21, 60}) {
    SCOPED_TRACE(mult);
    RunResult r = runPelorin({"-q", std::to_string(mult), "-L", "00:00:10", "-O", "-i", "200+10/20"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string status_text = " 200.00+10.00/20.00\r";
    std::string expected =
        "Outputting 16-bit raw audio data at 44100 Hz with 4096-sample blocks, 92 ms per block\n"
        "\n"
        "* 00:00:00 200.00+10.00/20.00\n"
        "  00:00:00  ::               \n"
        "  00:00:00" +
        status_text;
    for (int k = 1; k <= LAST_FULL; ++k) {
      int position = (k - 1) % 22;  // of the block just written, within its group of 22
      bool refresh = mult > 20 ? position % 2 == 1 : position == 21;
      if (refresh) expected += "  " + clockText(afterBlocks(k, mult)) + status_text;
    }
    EXPECT_EQ(r.err, expected);
  }
}

// The two-line period displays in a -D listing or on standard error.
std::vector<std::string> periodDisplays(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find("* "); at != std::string::npos; at = text.find("* ", at + 1)) {
    if (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    std::size_t end = text.find('\n', text.find('\n', at) + 1);
    found.push_back(text.substr(at, end + 1 - at));
  }
  return found;
}

TEST(Playback, EachPeriodIsShownAsItBeginsWithTheStatusLineCleared) {
  std::string seq = fixture("play-night.seq");
  RunResult listing = runPelorin({"-D", seq});
  ASSERT_EQ(listing.status, 0);
  std::vector<std::string> day = periodDisplays(listing.out);
  ASSERT_EQ(day.size(), 7u);

  RunResult r = runPelorin({"-q", "4", "-E", "-o", "night.raw", seq});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = periodDisplays(r.err);
  // From 23:59, the last period of the listing (which starts at 00:00:30).
  // At -q 4 the generated time runs a little slower than four times the audio
  // (a block's fraction of a millisecond counts once), so the audio ends
  // before 00:02 is reached and the bell's period is the last one shown.
  std::vector<std::string> expected{day[6], day[0], day[1], day[2]};
  EXPECT_EQ(shown, expected);
  // Before each display but the first, the last status text is blanked out:
  // "<status><padding>\r<as many blanks as the status text>\r* ...".
  for (std::size_t at = r.err.find("\r* "); at != std::string::npos; at = r.err.find("\r* ", at + 1)) {
    std::size_t status_end = r.err.rfind('\r', at - 1);
    std::size_t status_start = r.err.find_last_of("\r\n", status_end - 1) + 1;
    std::string blanks = r.err.substr(status_end + 1, at - status_end - 1);
    std::string status = trim(r.err.substr(status_start, status_end - status_start));
    EXPECT_EQ(blanks, std::string(status.size(), ' ')) << status;
  }
  // A display is always followed by a fresh status line.
  for (const std::string& display : shown) {
    std::size_t after = r.err.find(display) + display.size();
    EXPECT_EQ(r.err.substr(after, 2), "  ");
    EXPECT_NE(r.err.find('\r', after), std::string::npos);
  }
}

TEST(Playback, QuietWritesTheSameAudioAndNothingElse) {
  std::string seq = fixture("play-night.seq");
  RunResult loud = runPelorin({"-q", "30", "-E", "-O", seq});
  RunResult quiet = runPelorin({"-q", "30", "-E", "-O", "-Q", seq});
  ASSERT_EQ(loud.status, 0);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_NE(loud.err, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, loud.out);
  RunResult wav = runPelorin({"-Q", "-S", "-E", "-W", "-o", "q.wav", seq});
  EXPECT_EQ(wav.status, 0);
  EXPECT_EQ(wav.err, "");
}

// --- Pace --------------------------------------------------------------------

struct SlowReaderCase {
  const char* name;
  std::vector<std::string> args;
  const char* threads;  // PELORIN_THREADS for the run
};

// Runs pelorin into a pipe, takes one megabyte a block at a time, then stops
// reading: pelorin must be left waiting, having written no more than the
// reader took and the pipe holds, and its generated time must not have run
// ahead of that audio either.
void expectPacedBySlowReader(const SlowReaderCase& c) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::string err_path = testDir() + "/err.txt";
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err_fd, 0);
  RunOptions options;
  options.env = {std::string("PELORIN_THREADS=") + c.threads};
  pid_t pid = startPelorin(c.args, out[1], err_fd, options);
  close(out[1]);
  close(err_fd);
  int capacity = fcntl(out[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  constexpr std::size_t TAKEN = 64 * 16384;
  std::vector<char> chunk(16384);
  std::size_t taken = 0;
  while (taken < TAKEN) {
    ssize_t n = read(out[0], chunk.data(), std::min(chunk.size(), TAKEN - taken));
    ASSERT_GT(n, 0);
    taken += static_cast<std::size_t>(n);
  }
  // Give the writer every chance to run ahead; it must be left waiting.
  int queued = -1, queued_later = -2;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ioctl(out[0], FIONREAD, &queued);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ioctl(out[0], FIONREAD, &queued_later);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "pelorin stopped";
  EXPECT_LE(queued, capacity);
  EXPECT_EQ(queued_later, queued);
  kill(pid, SIGTERM);
  waitFor(pid, options);
  close(out[0]);

  // The status lines reach no further than the bytes the reader took and the
  // pipe holds.
  std::string err = readFile(err_path);
  std::vector<int> seconds;
  std::size_t from = err.rfind('\n', err.find('\r')) + 1;  // the first status line
  for (std::size_t at = from; at < err.size(); at = err.find('\r', at) + 1) {
    int h = 0, m = 0, s = 0;
    if (std::sscanf(err.c_str() + at, "  %d:%d:%d", &h, &m, &s) == 3) seconds.push_back(h * 3600 + m * 60 + s);
    if (err.find('\r', at) == std::string::npos) break;
  }
  ASSERT_GE(seconds.size(), 2u);
  int ran = (seconds.back() - seconds.front() + 86400) % 86400;
  double written_s = static_cast<double>(taken + static_cast<std::size_t>(capacity)) / 176400;
  EXPECT_LE(ran, written_s + 1);
  EXPECT_GE(ran, 4);  // it did run: a megabyte is about six seconds of audio
}

TEST(Playback, RawOutputToASlowReaderWaitsForIt) {
  expectPacedBySlowReader({"endless raw output", {"-O", "-i", "200+10/20"}, "1"});
}

// Renders with a length, which into a file would run on worker threads, keep
// the pace of a reader at the other end of a pipe.
TEST(Playback, ARenderWithALengthIntoAPipeWaitsForItsReader) {
  const SlowReaderCase cases[] = {
      {"an hour of raw output", {"-O", "-L", "01:00:00", "-i", "200+10/20"}, "8"},
      {"an hour of WAV", {"-W", "-O", "-L", "01:00:00", "-i", "200+10/20", "pink/10"}, "8"},
  };
  for (const SlowReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPacedBySlowReader(c);
  }
}

}  // namespace
}  // namespace pelorin::e2e
