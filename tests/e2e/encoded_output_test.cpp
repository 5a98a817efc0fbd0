// An -o file named .flac, .ogg or .oga, .opus or .mp3 holds that format,
// read back as players read it: through libsndfile, ffmpeg and ffprobe, and
// Debian's flac checker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "tests/support/test_sounds.h"

#if PELORIN_ENCODES
#include <sndfile.h>
#endif

namespace pelorin::e2e {
namespace {

using namespace test_sounds;

#if PELORIN_ENCODES

const std::string TONE = "200+10/20";

// What libsndfile reads from a sound file: its format and every sample, to the end.
struct Decoded {
  bool opened = false;
  int rate = 0;
  int channels = 0;
  long long frames = 0;  // as the file says
  int error = 0;         // libsndfile's error after reading to the end
  std::vector<std::int16_t> samples;
  std::string title, software, comment;
};

Decoded decode(const std::string& path) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return d;
  d.opened = true;
  d.rate = info.samplerate;
  d.channels = info.channels;
  d.frames = info.frames;
  auto text = [&](int kind) {
    const char* s = sf_get_string(file, kind);
    return std::string(s ? s : "");
  };
  d.title = text(SF_STR_TITLE);
  d.software = text(SF_STR_SOFTWARE);
  d.comment = text(SF_STR_COMMENT);
  std::vector<std::int16_t> chunk(8192);
  for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;)
    d.samples.insert(d.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
  d.error = sf_error(file);
  sf_close(file);
  return d;
}

bool inTestDir(const std::string& name) { return exists(testDir() + "/" + name); }

// The 16-bit samples ffmpeg decodes from a file, at 44100 Hz.
std::vector<std::int16_t> ffmpegSamples(const std::string& name) {
  RunResult r = runProgram({"ffmpeg", "-v", "error", "-i", name, "-ar", "44100", "-f", "s16le", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return samples16(r.out);
}

// The beat between the ears: both channels are brought down by 200 Hz and
// averaged over 20 ms, and the angle between them turns at the beat; its
// slope over the middle of the audio, by least squares, in Hz.
double beatOf(const std::vector<std::int16_t>& stereo, int rate) {
  const std::size_t window = static_cast<std::size_t>(rate) / 50;
  const std::size_t frames = stereo.size() / 2;
  std::vector<double> t, angle;
  double unwrapped = 0, last = 0;
  for (std::size_t start = frames / 10; start + window < frames * 9 / 10; start += window) {
    std::complex<double> left, right;
    for (std::size_t f = start; f < start + window; ++f) {
      std::complex<double> turn = std::polar(1.0, -2 * M_PI * 200.0 * static_cast<double>(f) / rate);
      left += turn * static_cast<double>(stereo[2 * f]);
      right += turn * static_cast<double>(stereo[2 * f + 1]);
    }
    double a = std::arg(left * std::conj(right));
    if (!angle.empty()) {
      double step = std::remainder(a - last, 2 * M_PI);
      unwrapped += step;
    } else {
      unwrapped = a;
    }
    last = a;
    t.push_back((static_cast<double>(start) + window / 2.0) / rate);
    angle.push_back(unwrapped);
  }
  double mt = 0, ma = 0;
  for (std::size_t i = 0; i < t.size(); ++i) mt += t[i], ma += angle[i];
  mt /= static_cast<double>(t.size());
  ma /= static_cast<double>(t.size());
  double num = 0, den = 0;
  for (std::size_t i = 0; i < t.size(); ++i) num += (t[i] - mt) * (angle[i] - ma), den += (t[i] - mt) * (t[i] - mt);
  return num / den / (2 * M_PI);
}

// The correlation of two stereo signals over the middle of the first, with
// the second moved by lag frames.
double correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, long lag, std::size_t from,
                   std::size_t to) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i) {
    long j = static_cast<long>(i) + 2 * lag;
    if (j < 0 || j >= static_cast<long>(b.size())) continue;
    ab += static_cast<double>(a[i]) * b[j];
    aa += static_cast<double>(a[i]) * a[i];
    bb += static_cast<double>(b[j]) * b[j];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The best correlation of decoded against the reference over lags of up to
// 50 ms either way (a decoder that kept the codec's delay would be found
// there), searched on a second and then measured over the middle.
double alignedCorrelation(const std::vector<std::int16_t>& reference, const std::vector<std::int16_t>& decoded) {
  std::size_t frames = reference.size() / 2;
  long best_lag = 0;
  double best = -2;
  for (long lag = -2205; lag <= 2205; ++lag) {
    double c = correlation(reference, decoded, lag, frames / 2, frames / 2 + 44100);
    if (c > best) best = c, best_lag = lag;
  }
  return correlation(reference, decoded, best_lag, frames / 10, frames * 9 / 10);
}

std::string flacCheck(const std::string& name) {
  RunResult r = runProgram({"flac", "-t", "-s", name});
  return r.status == 0 ? "" : "flac -t: " + r.err;
}

// FLAC is lossless: 16- and 8-bit, at 44100 and 8000 Hz, it decodes to the
// samples of the WAV of the same command, and Debian's flac passes it. The
// name's case does not matter, and the tags name the sequence and Pelorin.
TEST(EncodedOutput, FlacHoldsTheWavSamples) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
    const char* announced;
  } cases[] = {
      {{}, "out.flac", "Outputting 16-bit FLAC data at 44100 Hz, lossless\n"},
      {{"-b", "8"}, "out.flac", "Outputting 8-bit FLAC data at 44100 Hz, lossless\n"},
      {{"-r", "8000"}, "OUT.FLAC", "Outputting 16-bit FLAC data at 8000 Hz, lossless\n"},
      {{"-r", "8000", "-b", "8"}, "out.Flac", "Outputting 8-bit FLAC data at 8000 Hz, lossless\n"},
  };
  std::string seq = fixture("parallel-eight.seq");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.options.empty() ? std::string() : " " + c.options[0] + " " + c.options[1]));
    std::vector<std::string> run = join({"-S", "-L", "00:00:20"}, c.options);
    RunResult wav = runPelorin(join(run, {"-Q", "-W", "-o", "ref.wav", seq}));
    ASSERT_EQ(wav.status, 0) << wav.err;
    RunResult flac = runPelorin(join(run, {"-o", c.name, seq}));
    ASSERT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(flac.err.substr(0, flac.err.find('\n') + 1), c.announced);
    Decoded reference = decode(testDir() + "/ref.wav");
    Decoded decoded = decode(testDir() + "/" + c.name);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.rate, reference.rate);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.frames, reference.frames);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_TRUE(decoded.samples == reference.samples) << "the samples differ";
    EXPECT_EQ(flacCheck(c.name), "");
    EXPECT_EQ(decoded.title, "parallel-eight.seq");
    EXPECT_EQ(decoded.software.rfind("pelorin " PELORIN_VERSION, 0), 0u) << decoded.software;
    std::remove((testDir() + "/" + c.name).c_str());
  }
}

// Tonight's session to a file, as a user starts it at 21:59:50 (no -S): the
// FLAC runs from now to the last time line, 40 s across the change at 22:00,
// and holds the samples of the WAV that the same command and clock write.
TEST(EncodedOutput, ASessionFromNowEncodesWhatTheWavHolds) {
  std::string seq = writeFile("tonight.seq",
                              "a: 200+10/20\nb: 150+4/20 pink/10\noff: -\n"
                              "21:00 a\n22:00 b\n22:00:30 off\n");
  RunOptions clock;
  clock.frozen_at = "2026-12-22 21:59:50";
  RunResult wav = runPelorin({"-Q", "-E", "-W", "-o", "tonight.wav", seq}, clock);
  ASSERT_EQ(wav.status, 0) << wav.err;
  RunResult flac = runPelorin({"-Q", "-E", "-o", "tonight.flac", seq}, clock);
  ASSERT_EQ(flac.status, 0) << flac.err;
  Decoded reference = decode(testDir() + "/tonight.wav");
  Decoded decoded = decode(testDir() + "/tonight.flac");
  ASSERT_TRUE(decoded.opened);
  EXPECT_EQ(decoded.frames, 40 * 44100LL);
  EXPECT_TRUE(decoded.samples == reference.samples) << "the samples differ";
  EXPECT_EQ(flacCheck("tonight.flac"), "");
}

// The lossy formats keep what is heard: the decoded file has the frames of
// the budget (the decoders trim the codecs' delay and padding, so exactly),
// the beat between the ears is at 10 Hz, and the sound follows the WAV's. The
// announcement states the quality; Opus at 44100 Hz is resampled to 48000.
TEST(EncodedOutput, LossyFormatsKeepTheBeatAndTheSound) {
  struct Case {
    const char* name;
    int rate;  // of the file
    const char* announced;
    const char* software_tag;  // where the software's name stands
  } cases[] = {
      {"out.ogg", 44100, "Outputting Ogg Vorbis data at 44100 Hz, quality 5 of 10\n", "software"},
      {"out.OGA", 44100, "Outputting Ogg Vorbis data at 44100 Hz, quality 5 of 10\n", "software"},
      {"out.opus", 48000, "Outputting Ogg Opus data at 48000 Hz (resampled from 44100 Hz), about 128 kbit/s\n",
       "software"},
      {"out.mp3", 44100, "Outputting MP3 data at 44100 Hz, 192 kbit/s\n", "comment"},
  };
  std::vector<std::string> run{"-S", "-L", "00:00:20"};
  RunResult wav = runPelorin(join(run, {"-Q", "-W", "-o", "ref.wav", "-i", TONE}));
  ASSERT_EQ(wav.status, 0) << wav.err;
  std::vector<std::int16_t> reference = decode(testDir() + "/ref.wav").samples;
  ASSERT_EQ(reference.size(), 2u * 882000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = runPelorin(join(run, {"-o", c.name, "-i", TONE}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.announced);
    Decoded decoded = decode(testDir() + "/" + c.name);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.rate, c.rate);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.frames, 20LL * c.rate);
    EXPECT_EQ(static_cast<long long>(decoded.samples.size()), 2 * 20LL * c.rate);
    EXPECT_EQ(decoded.error, 0);
    EXPECT_EQ(decoded.title, "pelorin -i");
    const std::string& software = std::string(c.software_tag) == "comment" ? decoded.comment : decoded.software;
    EXPECT_EQ(software.rfind("pelorin " PELORIN_VERSION, 0), 0u) << software;
    EXPECT_NEAR(beatOf(decoded.samples, decoded.rate), 10.0, 0.05);
    std::vector<std::int16_t> at_44100 = ffmpegSamples(c.name);
    EXPECT_NEAR(beatOf(at_44100, 44100), 10.0, 0.05);
    EXPECT_GT(alignedCorrelation(reference, at_44100), 0.99);
  }
  // The WAV itself, as the measure of the measures.
  EXPECT_NEAR(beatOf(reference, 44100), 10.0, 0.005);
  EXPECT_GT(alignedCorrelation(reference, reference), 0.999999);
}

// The rates each format is written at, and MP3's bit rate at each, as ffprobe
// reads them: Opus at a rate it takes is not resampled.
TEST(EncodedOutput, RatesAndBitRates) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
    const char* announced;
    int rate;          // libsndfile's reading of the file
    long long kbit_s;  // ffprobe's bit rate, for MP3
  } cases[] = {
      {{"-r", "24000"}, "out.opus", "Outputting Ogg Opus data at 24000 Hz, about 128 kbit/s\n", 24000, 0},
      {{"-r", "8000"}, "out.opus", "Outputting Ogg Opus data at 8000 Hz, about 128 kbit/s\n", 8000, 0},
      {{"-r", "22050"},
       "out.opus",
       "Outputting Ogg Opus data at 48000 Hz (resampled from 22050 Hz), about 128 kbit/s\n",
       48000,
       0},
      {{"-r", "48000"}, "out.mp3", "Outputting MP3 data at 48000 Hz, 192 kbit/s\n", 48000, 192},
      {{"-r", "22050"}, "out.mp3", "Outputting MP3 data at 22050 Hz, 96 kbit/s\n", 22050, 96},
      {{"-r", "8000"}, "out.mp3", "Outputting MP3 data at 8000 Hz, 40 kbit/s\n", 8000, 40},
      {{"-r", "8000"}, "out.ogg", "Outputting Ogg Vorbis data at 8000 Hz, quality 5 of 10\n", 8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.options[1]);
    RunResult r = runPelorin(join(join({"-S", "-L", "00:00:10"}, c.options), {"-o", c.name, "-i", TONE, "pink/10"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.announced);
    Decoded decoded = decode(testDir() + "/" + c.name);
    EXPECT_EQ(decoded.rate, c.rate);
    EXPECT_EQ(decoded.frames, 10LL * c.rate);
    if (c.kbit_s > 0) {
      RunResult probe = runProgram(
          {"ffprobe", "-v", "error", "-show_entries", "format=bit_rate", "-of", "default=nw=1:nk=1", c.name});
      EXPECT_NEAR(std::stod(probe.out) / 1000, static_cast<double>(c.kbit_s), c.kbit_s * 0.01);
    }
  }
}

// Opus keeps to the bit rate it announces: a minute of a tone over pink
// noise, its size over its length as ffprobe reads them, within a fifth of
// the announced figure (Opus varies its rate with the sound), resampled to
// 48000 Hz or at a rate Opus takes.
TEST(EncodedOutput, OpusKeepsToItsAnnouncedBitRate) {
  for (const char* rate : {"44100", "24000"}) {
    SCOPED_TRACE(rate);
    RunResult r = runPelorin({"-S", "-L", "00:01:00", "-r", rate, "-o", "out.opus", "-i", TONE, "pink/10"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string announced = r.err.substr(0, r.err.find('\n'));
    std::size_t about = announced.find("about ");
    ASSERT_NE(about, std::string::npos) << announced;
    double kbit_s = std::stod(announced.substr(about + 6));
    EXPECT_TRUE(announced.ends_with(" kbit/s")) << announced;
    RunResult probe = runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format=bit_rate", "-of", "default=nw=1:nk=1", "out.opus"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NEAR(std::stod(probe.out) / 1000, kbit_s, kbit_s / 5) << announced;
  }
}

// The same command gives the same bytes: serially and on workers, in two runs
// (the Ogg pages carry a fixed serial), with the same standard error; -q
// works as for files, and a preview of the night holds every frame.
TEST(EncodedOutput, TheSameCommandGivesTheSameBytes) {
  for (const char* name : {"out.flac", "out.ogg", "out.opus", "out.mp3"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args{"-S", "-L", "00:01:00", "-o", name, fixture("parallel-eight.seq")};
    std::string first_bytes, first_err;
    for (const char* threads : {"PELORIN_THREADS=1", "PELORIN_THREADS=4", "PELORIN_THREADS=4"}) {
      SCOPED_TRACE(threads);
      RunOptions options;
      options.env = {threads};
      RunResult r = runPelorin(args, options);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string bytes = readFile(testDir() + "/" + name);
      if (first_bytes.empty()) first_bytes = bytes, first_err = r.err;
      EXPECT_TRUE(bytes == first_bytes) << "the file differs";
      EXPECT_EQ(r.err, first_err);
    }
  }
  RunResult preview = runPelorin({"-Q", "-q", "60", "-E", "-o", "night.flac", example("night.seq")});
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(decode(testDir() + "/night.flac").frames, 21367029);  // as the raw preview holds
}

// The encoder takes the same pieces however the run was made: at every rate
// (below 32000 Hz Vorbis's start depended on the length of the first write,
// a block serially and a task on the workers), serially and on 2, 3 and 8
// workers give the same file.
TEST(EncodedOutput, LowRatesGiveTheSameBytesOnAnyWorkers) {
  struct Case {
    const char* name;
    const char* rate;
  } cases[] = {
      {"v.ogg", "8000"},   {"v.ogg", "16000"}, {"v.ogg", "22050"}, {"v.ogg", "24000"},
      {"o.opus", "22050"}, {"m.mp3", "22050"}, {"f.flac", "8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.rate);
    std::string serial;
    for (int workers : {1, 2, 3, 8}) {
      SCOPED_TRACE(workers);
      RunOptions options;
      options.env = {"PELORIN_THREADS=" + std::to_string(workers)};
      RunResult r = runPelorin(
          {"-Q", "-r", c.rate, "-S", "-L", "00:01:00", "-o", c.name, fixture("parallel-eight.seq")}, options);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string bytes = readFile(testDir() + "/" + c.name);
      ASSERT_GT(bytes.size(), 10000u);
      if (workers == 1) serial = bytes;
      EXPECT_TRUE(bytes == serial) << "the file differs from the serial render's";
    }
  }
}

// The error of decoded against want over frames [from, to) of stereo, as a
// signal-to-noise ratio in dB.
double snrOver(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got, std::size_t from,
               std::size_t to) {
  double signal = 0, noise = 0;
  for (std::size_t i = 2 * from; i < 2 * to; ++i) {
    double d = static_cast<double>(got[i]) - want[i];
    signal += static_cast<double>(want[i]) * want[i];
    noise += d * d;
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Opus keeps its end: the last 20 ms of the decoded file are the WAV's within
// the codec's error, as its middle second is (within 3 dB of that SNR; the
// end used to fade out over the codec's 6.5 ms lookahead, 6 dB), in
// libsndfile and in ffmpeg, and the file decodes to the WAV's length. At
// Opus's own rates, at 44100 Hz (resampled to 48000, against the WAV as the
// test resamples it), with an end inside a packet (a preview cut in
// proportion), and with an end whose trim reaches back past the last page's
// own packets, which ffmpeg alone would not trim (it decoded 867 and 266
// frames too many).
TEST(EncodedOutput, OpusKeepsItsEnd) {
  writeFile("end.seq", "a: 200+10/30\nb: 200+10/30\n00:00 a\n00:00:16 b\n");
  const std::vector<std::string> five = {"-S", "-L", "00:00:05", "-i", "200+10/30"};
  struct Case {
    std::vector<std::string> args;
    int rate;
  } cases[] = {
      {join({"-r", "48000"}, five), 48000},
      {join({"-r", "24000"}, five), 24000},
      {join({"-r", "8000"}, five), 8000},
      {five, 44100},
      {{"-r", "48000", "-q", "3", "-E", "end.seq"}, 48000},
      // The last page break falls just before the closing packet: the page
      // before the last holds packets past the end of the audio.
      {{"-r", "48000", "-q", "6", "-E", "end.seq"}, 48000},
      {{"-q", "6", "-E", "end.seq"}, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(join(c.args, {}).back() + " at " + std::to_string(c.rate));
    RunResult wav = runPelorin(join({"-Q", "-W", "-o", "end.wav"}, c.args));
    RunResult opus = runPelorin(join({"-Q", "-o", "end.opus"}, c.args));
    ASSERT_EQ(wav.status, 0) << wav.err;
    ASSERT_EQ(opus.status, 0) << opus.err;
    Sound made = readSound(testDir() + "/end.wav");
    Sound at48k = c.rate == 48000 ? made : resampled(made, 48000);
    Decoded library = decode(testDir() + "/end.opus");
    RunResult ffmpeg = runProgram({"ffmpeg", "-v", "error", "-i", "end.opus", "-ar", "48000", "-f", "s16le", "-"});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    EXPECT_EQ(ffmpeg.err, "");
    struct Decoder {
      const char* name;
      std::vector<std::int16_t> samples;
      const Sound& want;
    } decoders[] = {
        {"libsndfile", library.samples, library.rate == c.rate ? made : at48k},
        {"ffmpeg", samples16(ffmpeg.out), at48k},
    };
    for (const Decoder& d : decoders) {
      SCOPED_TRACE(d.name);
      ASSERT_EQ(d.samples.size(), d.want.samples.size());
      std::size_t frames = d.want.frames(), packet = static_cast<std::size_t>(d.want.rate) / 50;
      double middle = snrOver(d.want.samples, d.samples, frames / 2 - 25 * packet, frames / 2 + 25 * packet);
      double end = snrOver(d.want.samples, d.samples, frames - packet, frames);
      EXPECT_GT(middle, 25.0);
      EXPECT_GE(end, middle - 3) << "the middle's SNR " << middle << " dB, the last 20 ms " << end << " dB";
    }
  }
}

// What the file's name asks for is refused, before anything is opened, when
// the command cannot give it: -W, 8 bits for a lossy format, no length. An
// existing file stays as it was, and no file is made. -O wins over the name,
// which then asks for nothing.
TEST(EncodedOutput, RefusedBeforeAnythingIsOpened) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
    const char* message;
  } cases[] = {
      {{"-W", "-L", "00:01"}, "x.flac", "-W writes WAV: name the file .wav, or leave out -W"},
      {{"-W"}, "x.mp3", "-W writes WAV: name the file .wav, or leave out -W"},
      {{"-b", "8", "-L", "00:01"},
       "x.mp3",
       "MP3 is encoded from 16-bit samples: leave out -b 8, or name the file .flac or .wav"},
      {{"-b", "8", "-E"},
       "x.ogg",
       "Ogg Vorbis is encoded from 16-bit samples: leave out -b 8, or name the file .flac or .wav"},
      {{"-b", "8", "-L", "00:01"},
       "x.opus",
       "Ogg Opus is encoded from 16-bit samples: leave out -b 8, or name the file .flac or .wav"},
      {{}, "x.flac", "Use -L or -E with FLAC output to give the length of the file"},
      {{"-S"}, "x.oga", "Use -L or -E with Ogg Vorbis output to give the length of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (bool existing : {false, true}) {
      std::string path = testDir() + "/" + c.name;
      if (existing) writeFile(c.name, "old");
      RunResult r = runPelorin(join(c.options, {"-o", c.name, "-i", TONE}));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(c.message) + "\n");
      EXPECT_EQ(existing ? readFile(path) : std::string(inTestDir(c.name) ? "made" : ""), existing ? "old" : "");
      std::remove(path.c_str());
    }
  }
  RunResult raw = runPelorin({"-Q", "-S", "-L", "00:00:01", "-O", "-o", "x.flac", "-i", TONE});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out.size(), 176400u);
  EXPECT_FALSE(inTestDir("x.flac"));
}

// A format the library cannot set up at the run's rate is refused with its
// reason, naming the file, and leaves no file behind; an existing file stays
// as it was.
TEST(EncodedOutput, ARefusedStartLeavesNoFile) {
  struct Case {
    const char* rate;
    const char* name;
    const char* message;
  } cases[] = {
      {"30000", "x.mp3",
       "Can't encode \"x.mp3\": MP3 takes only 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 and 48000 Hz\n"},
      {"1000000", "x.ogg", "Can't encode \"x.ogg\": Format not recognised.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool existing : {false, true}) {
      std::string path = testDir() + "/" + c.name;
      if (existing) writeFile(c.name, "old");
      RunResult r = runPelorin({"-Q", "-S", "-L", "00:00:01", "-r", c.rate, "-o", c.name, "-i", TONE});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.message);
      EXPECT_EQ(inTestDir(c.name) ? readFile(path) : "no file", existing ? "old" : "no file");
      std::remove(path.c_str());
    }
  }
}

// ---- The user's files ------------------------------------------------------

// Stopped mid-encode, the file is finished where the audio stopped: flac -t
// passes it, ffprobe and ffmpeg read it without a complaint, and libsndfile
// reads it to its end, as many frames as the file says. The run ends by the
// signal.
TEST(EncodedFiles, AStopSignalFinishesTheFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* name : {"stop.flac", "stop.ogg", "stop.opus", "stop.mp3"}) {
      SCOPED_TRACE(testing::Message() << strsignal(sig) << ", " << name);
      std::string path = testDir() + "/" + name;
      std::remove(path.c_str());
      int err[2];
      ASSERT_EQ(pipe(err), 0);
      pid_t pid = startPelorin({"-S", "-L", "02:00:00", "-o", name, fixture("parallel-eight.seq")}, 2, err[1]);
      close(err[1]);
      struct stat st {};
      for (int wait = 0; wait < 20000 && !(stat(path.c_str(), &st) == 0 && st.st_size > 300000); ++wait) usleep(1000);
      ASSERT_GT(st.st_size, 300000) << "the file did not grow";
      kill(pid, sig);
      std::string said;
      char chunk[4096];
      for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) != 0;)
        if (n > 0) said.append(chunk, static_cast<std::size_t>(n));
      close(err[0]);
      EXPECT_EQ(waitFor(pid), 128 + sig) << said;
      Decoded decoded = decode(path);
      ASSERT_TRUE(decoded.opened);
      EXPECT_EQ(decoded.error, 0);
      EXPECT_GT(decoded.frames, 44100);
      EXPECT_EQ(static_cast<long long>(decoded.samples.size()), 2 * decoded.frames);
      RunResult probe =
          runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", name});
      EXPECT_EQ(probe.status, 0);
      EXPECT_EQ(probe.err, "");
      EXPECT_NEAR(std::stod(probe.out), static_cast<double>(decoded.frames) / decoded.rate, 0.05);
      RunResult played = runProgram({"ffmpeg", "-v", "error", "-i", name, "-f", "null", "-"});
      EXPECT_EQ(played.status, 0);
      EXPECT_EQ(played.err, "");
      if (std::string(name) == "stop.flac") {
        EXPECT_EQ(flacCheck(name), "");
      }
    }
  }
}

// A write that fails (a file-size limit) removes the file: none is left where
// none was, and one that was there before is gone too, as the message says.
TEST(EncodedFiles, AFailedWriteRemovesTheFile) {
  for (const char* name : {"cut.flac", "cut.ogg", "cut.opus", "cut.mp3"}) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (existing ? ", replacing a file" : ""));
      if (existing) writeFile(name, "old");
      RunOptions limited;
      limited.file_size_limit = 200000;
      RunResult r = runPelorin({"-Q", "-S", "-L", "00:10:00", "-o", name, fixture("parallel-eight.seq")}, limited);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, existing ? "Output error\nThe unfinished \"" + std::string(name) +
                                      "\" is removed: the file it replaced is gone\n"
                                : "Output error\n");
      EXPECT_FALSE(inTestDir(name));
    }
  }
}

// A full file system (a tmpfs of 1 MiB, mounted in a mount namespace of the
// test's own) is a failed write like any other: no file is left.
TEST(EncodedFiles, AFullFileSystemLeavesNoFile) {
  if (getuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string line =
      "mkdir full && unshare --mount sh -c 'mount -t tmpfs -o size=1m tmpfs full || exit 77; "
      "PELORIN -Q -S -L 00:10:00 -o full/night.flac " +
      shellWord(fixture("parallel-eight.seq")) + "; echo status $?; ls -A full'";
  RunResult r = runShell(line);
  if (r.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
  EXPECT_EQ(r.err, "Output error\n");
  EXPECT_EQ(r.out, "status 1\n");  // and nothing in the folder
}

// The sequence is never the output, by whatever name, and neither is
// standard error unless -Q; a closed standard output does not take the file's place.
TEST(EncodedFiles, TheSequenceAndTheMessagesAreKept) {
  const std::string text = readFile(fixture("parallel-eight.seq"));
  std::string seq = writeFile("s.flac", text);
  ASSERT_EQ(symlink("s.flac", (testDir() + "/link.flac").c_str()), 0);
  for (const char* name : {"s.flac", "link.flac"}) {
    RunResult r = runPelorin({"-S", "-L", "00:00:05", "-o", name, seq});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + std::string(name) + "\" is the sequence file\n");
    EXPECT_EQ(readFile(seq), text);
  }
  RunResult onto_err = runShell("PELORIN -S -L 00:00:05 -o e.flac -i 200+10/20 2>>e.flac");
  EXPECT_EQ(onto_err.status, 1);
  EXPECT_EQ(readFile(testDir() + "/e.flac"), "Output file \"e.flac\" is standard error\n");
  RunOptions closed;
  closed.close_stdout = true;
  RunResult r = runPelorin({"-Q", "-S", "-L", "00:00:05", "-o", "closed.flac", "-i", TONE}, closed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(decode(testDir() + "/closed.flac").frames, 5 * 44100);
  EXPECT_EQ(flacCheck("closed.flac"), "");
}

#else

// Built without libsndfile: every encoded name is refused with the way out.
TEST(EncodedOutput, RefusedWithoutTheLibrary) {
  RunResult r = runPelorin({"-S", "-L", "00:00:01", "-o", "x.flac", "-i", "200+10/20"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "FLAC output not supported: this build has no libsndfile.\n"
            "Use -O and an encoder, or -W -o with a .wav name to write a WAV file.\n");
  EXPECT_FALSE(exists(testDir() + "/x.flac"));
}

#endif

}  // namespace
}  // namespace pelorin::e2e
