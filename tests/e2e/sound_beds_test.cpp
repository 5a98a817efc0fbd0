// Sound files as beds under the voices, as a listener meets them: made by the
// test, played by the built program, and read back and measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "tests/support/test_sounds.h"

namespace pelorin::e2e {
namespace {

using namespace test_sounds;

// Raw 16-bit stereo of a serial render to a pipe.
std::vector<std::int16_t> render(const std::vector<std::string>& args, const RunOptions& options = {}) {
  RunResult r = runPelorin(join({"-Q", "-O"}, args), options);
  EXPECT_EQ(r.status, 0) << r.err;
  return samples16(r.out);
}

std::string inTest(const std::string& name) { return testDir() + "/" + name; }

double rms(const std::int16_t* v, std::size_t n, std::size_t stride = 1) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(v[i * stride]) * v[i * stride];
  return std::sqrt(sum / static_cast<double>(n));
}

// The largest difference between neighbouring frames of either side.
int largestStep(const std::vector<std::int16_t>& stereo) {
  int most = 0;
  for (std::size_t i = 2; i < stereo.size(); ++i) most = std::max(most, std::abs(stereo[i] - stereo[i - 2]));
  return most;
}

// A bed at 100 is its file's samples, and at A those times A/100, added to
// what the voices make without it: within one step of the last bit (the
// voices' sum keeps its fraction below the bit until the bed is added).
TEST(SoundBeds, ABedIsItsOwnSamplesAddedToTheRender) {
  writeSound(inTest("bed.flac"), rainNoise(40, 44100, 0.1, 7));
  Sound bed = readSound(inTest("bed.flac"));
  std::vector<std::string> voices = {"-S", "-L", "00:00:30", "-i", "200+10/20", "pink/10"};
  std::vector<std::int16_t> without = render(voices);
  ASSERT_EQ(without.size(), 2u * 30 * 44100);
  for (double amp : {100.0, 40.0}) {
    SCOPED_TRACE(amp);
    char spec[64];
    std::snprintf(spec, sizeof spec, "file:bed.flac/%g", amp);
    std::vector<std::int16_t> with = render(join(voices, {spec}));
    ASSERT_EQ(with.size(), without.size());
    double most = 0;
    for (std::size_t i = 0; i < with.size(); ++i)
      most = std::max(most, std::abs(with[i] - without[i] - bed.samples[i] * amp / 100));
    EXPECT_LE(most, 1.0);
  }
}

// A 48000 Hz bed under a 44100 Hz render is the bed as libsoxr resamples it
// on its own, at the same level.
TEST(SoundBeds, ABedAtAnotherRateIsResampled) {
  writeSound(inTest("bed48.wav"), rainNoise(40, 48000, 0.1, 8));
  Sound expected = resampled(readSound(inTest("bed48.wav")), 44100);
  std::vector<std::string> voices = {"-S", "-L", "00:00:30", "-i", "300+4/20"};
  std::vector<std::int16_t> without = render(voices);
  std::vector<std::int16_t> with = render(join(voices, {"file:bed48.wav/100"}));
  ASSERT_EQ(with.size(), without.size());
  std::vector<std::int16_t> part(with.size());
  for (std::size_t i = 0; i < with.size(); ++i) part[i] = static_cast<std::int16_t>(with[i] - without[i]);
  std::size_t frames = part.size() / 2;
  for (int side : {0, 1}) {
    SCOPED_TRACE(side ? "right" : "left");
    std::vector<double> got(frames), want(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      got[f] = part[2 * f + side];
      want[f] = expected.samples[2 * f + side];
    }
    EXPECT_GT(correlation(got, want, frames), 0.999);
    EXPECT_NEAR(rms(part.data() + side, frames, 2) / rms(expected.samples.data() + side, frames, 2), 1.0, 0.01);
  }
}

// Looped for 30 s, a 3 s bed of steady noise keeps its grain and its level
// through every seam: no step between frames beyond the noise's own largest,
// and every 100 ms within 1 dB of its RMS. (A cross-fade at equal power of
// two unrelated stretches of the noise is the same noise in distribution;
// one in plain amplitude would dip 3 dB at its middle.)
TEST(SoundBeds, ASteadyNoiseLoopsWithoutASeam) {
  Sound noise = steadyNoise(3, 44100, 0.1, 3);
  writeSound(inTest("noise.wav"), noise);
  std::vector<std::int16_t> looped = render({"-S", "-L", "00:00:30", "-i", "file:noise.wav/100"});
  ASSERT_EQ(looped.size(), 2u * 30 * 44100);
  EXPECT_LE(largestStep(looped), largestStep(noise.samples));
  double level = rms(noise.samples.data(), noise.samples.size());
  double worst = 0;
  for (std::size_t at = 0; at + 2 * 4410 <= looped.size(); at += 2 * 4410)
    worst = std::max(worst, std::abs(20 * std::log10(rms(looped.data() + at, 2 * 4410) / level)));
  EXPECT_LT(worst, 1.0);
}

// A 10 s sine whose end is 180 degrees from its start, as a listener plays
// it: the loop goes back from a place in phase with the head, so every 20 ms
// of 30 s keeps the tone's level within 0.5 dB, and no step is larger than
// the tone's own. (Cross-faded from the end as it stands, it would fall to
// nothing in each seam; at equal power from a place in phase, it would swell
// by 3 dB.)
TEST(SoundBeds, ASineLoopsAtItsLevelWithoutAStep) {
  Sound tone = sineTone(10 + 0.5 / 440, 44100, 440, 0.5);
  writeSound(inTest("sine180.wav"), tone);
  RunResult r = runPelorin(
      {"-Q", "-S", "-L", "0:00:30", "-W", "-o", inTest("looped.wav"), "-i", "file:sine180.wav/100"}, RunOptions{});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::int16_t> looped = readSound(inTest("looped.wav")).samples;
  ASSERT_EQ(looped.size(), 2u * 30 * 44100);
  EXPECT_LE(largestStep(looped), largestStep(tone.samples));
  double level = rms(tone.samples.data(), 2 * 441000);
  double worst = 0;
  for (std::size_t at = 0; at + 2 * 882 <= looped.size(); at += 2 * 441)
    worst = std::max(worst, std::abs(20 * std::log10(rms(looped.data() + at, 2 * 882) / level)));
  EXPECT_LE(worst, 0.5);
}

// A bed's level moves on every frame. At -q 60 a sine bed fading out over
// 30 minutes never steps by more than the sine itself does (a level held for
// each block would step by the block's whole change); at 1x a minute's fade
// is, frame by frame, the bed at a gain that falls on every frame, within a
// step of the last bit; and a parallel render of it is the same bytes.
TEST(SoundBeds, ABedsLevelMovesOnEveryFrame) {
  Sound tone = sineTone(10, 44100, 60, 0.5);
  writeSound(inTest("low.wav"), tone);
  std::string sets = "loud: file:low.wav/100\nquiet: file:low.wav/0\n";
  std::string half_hour = writeFile("half-hour.seq", sets + "00:00 loud ->\n00:30 quiet\n");
  std::vector<std::int16_t> preview = render({"-S", "-q", "60", "-L", "0:00:30", half_hour});
  ASSERT_EQ(preview.size(), 2u * 30 * 44100);
  EXPECT_LE(largestStep(preview), largestStep(tone.samples));

  std::string minute = writeFile("minute.seq", sets + "00:00 loud ->\n00:01 quiet\n");
  std::vector<std::int16_t> faded = render({"-S", "-L", "0:01:00", minute});
  std::vector<std::int16_t> bed = render({"-S", "-L", "0:01:00", "-i", "file:low.wav/100"});
  ASSERT_EQ(faded.size(), bed.size());
  int worst = 0;
  for (std::size_t i = 0; i < faded.size(); ++i) {
    double t = static_cast<double>(i / 2) / 44100;
    double model = std::floor(bed[i] * (1 - t / 60));
    worst = std::max(worst, static_cast<int>(std::abs(faded[i] - model)));
  }
  EXPECT_LE(worst, 1);
  RunOptions workers;
  workers.env = {"PELORIN_THREADS=3"};
  EXPECT_TRUE(render({"-S", "-L", "0:01:00", minute}, workers) == faded);
}

// The amplitude of the frequency Hz in one side of stereo (the left unless
// side is 1), on the scale of the samples, measured over the frames from
// first to first + count.
double amplitudeAt(const std::vector<std::int16_t>& stereo, double frequency, int rate, std::size_t first,
                   std::size_t count, int side = 0) {
  double re = 0, im = 0;
  for (std::size_t f = first; f < first + count; ++f) {
    double angle = 2 * M_PI * frequency * static_cast<double>(f) / rate;
    re += stereo[2 * f + static_cast<std::size_t>(side)] * std::cos(angle);
    im += stereo[2 * f + static_cast<std::size_t>(side)] * std::sin(angle);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(count);
}

// Every common format plays: a 2 s tone in each, made by the test, comes out
// at its level, an Opus file at 48000 Hz resampled.
TEST(SoundBeds, WavFlacOggMp3AndOpusBedsPlay) {
  Sound tone = sineTone(2, 44100, 440, 0.5);
  writeSound(inTest("tone.wav"), tone);
  writeSound(inTest("tone.flac"), tone);
  writeSound(inTest("tone.ogg"), tone);
  writeSound(inTest("tone.opus"), sineTone(2, 48000, 440, 0.5));
  RunResult lame = runProgram({"lame", "--quiet", "-b", "192", inTest("tone.wav"), inTest("tone.mp3")});
  ASSERT_EQ(lame.status, 0) << lame.err;
  for (const char* name : {"tone.wav", "tone.flac", "tone.ogg", "tone.mp3", "tone.opus"}) {
    SCOPED_TRACE(name);
    std::vector<std::int16_t> played = render({"-S", "-L", "00:00:02", "-i", std::string("file:") + name + "/100"});
    ASSERT_EQ(played.size(), 2u * 2 * 44100);
    EXPECT_NEAR(amplitudeAt(played, 440, 44100, 22050, 44100) / (0.5 * 32767), 1.0, 0.05);
  }
}

// Every bed is opened before the output: one that cannot be read is named,
// with the reason, status 1, and an existing output is left as it was.
TEST(SoundBeds, AnUnreadableBedStopsTheRunBeforeTheOutput) {
  writeFile("text.flac", "a text file named like a sound file\n");
  ASSERT_EQ(mkdir(inTest("folder").c_str(), 0755), 0);
  writeSound(inTest("empty.wav"), Sound{{}, 2, 44100});
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"text.flac", "Can't read sound file \"text.flac\": Format not recognised."},
      {"missing.flac", "Can't read sound file \"missing.flac\": System error : No such file or directory."},
      {"folder", "Can't read sound file \"folder\": Is a directory"},
      {"empty.wav", "Can't read sound file \"empty.wav\": it holds no audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = writeFile("out.wav", "an earlier render");
    RunResult r = runPelorin(
        {"-S", "-L", "00:00:05", "-W", "-o", "out.wav", "-i", "200+10/20", std::string("file:") + c.path + "/50"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_EQ(readFile(out), "an earlier render");
  }
}

// A session folder with its own sounds: two beds that stream from their
// files (6.5 minutes each, beyond what is held in memory), one at another
// rate, and a short one held in memory; fades, a glide between two levels of
// one bed, a change of bed through silence, and a slide.
struct Session {
  std::string seq;       // eight minutes, from 00:00
  std::string long_seq;  // eight hours, for -q 60
};

Session makeSession() {
  std::string dir = inTest("session");
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/sounds").c_str(), 0755);
  writeSound(dir + "/sounds/rain.flac", rainNoise(390, 44100, 0.05, 11));
  writeSound(dir + "/sounds/sea48.flac", rainNoise(390, 48000, 0.05, 12));
  writeSound(dir + "/sounds/drops.wav", rainNoise(4, 44100, 0.05, 13, 1));
  std::string sets =
      "rain: 200+10/20 file:sounds/rain.flac/40\n"
      "calm: 100+2/10 file:sounds/rain.flac/20 file:sounds/drops.wav/30\n"
      "sea:  150+4/15 file:sounds/sea48.flac/50 pink/5\n";
  Session s;
  s.seq = writeFile("session/beds.seq", sets +
                                            "00:00:00 <= rain\n"
                                            "00:01:00 == calm\n"
                                            "00:02:30 == sea\n"
                                            "00:04:00 sea ->\n"
                                            "00:06:00 rain\n"
                                            "00:07:30 rain\n");
  s.long_seq = writeFile("session/night.seq", sets +
                                                  "00:00 <= rain\n"
                                                  "02:00 == calm\n"
                                                  "04:00 sea ->\n"
                                                  "06:00 == rain\n"
                                                  "08:00 rain\n");
  return s;
}

// The same bytes and the same standard error on one thread, by default, and
// on 2, 3 and 8 workers: beds in memory and streaming, at the output's rate
// and resampled, past the end of a streaming bed's first pass, and at -q 60.
TEST(SoundBeds, RendersWithBedsAreTheSameOnAnyNumberOfWorkers) {
  Session session = makeSession();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"eight minutes", {"-S", "-L", "00:08:00", "-W", "-o", "out.wav", session.seq}},
      {"eight hours at -q 60", {"-S", "-q", "60", "-E", "-W", "-o", "out.wav", session.long_seq}},
  };
  std::string out = inTest("out.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env = {"PELORIN_THREADS=1"};
    RunResult serial = runPelorin(c.args, options);
    ASSERT_EQ(serial.status, 0) << serial.err;
    std::string serial_bytes = readFile(out);
    EXPECT_GT(serial_bytes.size(), 80u << 20);
    std::remove(out.c_str());
    for (const char* threads : {"PELORIN_THREADS=", "PELORIN_THREADS=2", "PELORIN_THREADS=3", "PELORIN_THREADS=8"}) {
      SCOPED_TRACE(threads);
      options.env = {threads};
      RunResult parallel = runPelorin(c.args, options);
      EXPECT_EQ(parallel.status, 0);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(out) == serial_bytes) << "the output differs";
      std::remove(out.c_str());
    }
  }
}

// A file that fails while it plays (here one cut short, as a download or a
// share that went away leaves it) ends the run with its name and the reason,
// status 1, after the blocks before it, and a WAV header that tells the truth;
// the same on workers.
TEST(SoundBeds, ABedThatStopsWorkingEndsTheRun) {
  // At the output's rate, and resampled (decoded and resampled ahead on
  // threads of their own unless one thread is asked for).
  for (int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    writeSound(inTest("whole.flac"), rainNoise(390, rate, 0.05, 21));
    std::string whole = readFile(inTest("whole.flac"));
    writeFile("cut.flac", whole.substr(0, whole.size() / 2));
    std::vector<std::string> args = {"-S", "-L",        "00:05:00",        "-W", "-o", "out.wav",
                                     "-i", "200+10/20", "file:cut.flac/50"};
    std::string out = inTest("out.wav");
    RunOptions options;
    options.env = {"PELORIN_THREADS=1"};
    RunResult serial = runPelorin(args, options);
    EXPECT_EQ(serial.status, 1);
    // The reason is libsndfile's own: the file ends in the middle of a frame.
    const std::string message = "Sound file \"cut.flac\" stopped working: Error : flac decoder lost sync.\n";
    ASSERT_GE(serial.err.size(), message.size());
    EXPECT_EQ(serial.err.substr(serial.err.size() - message.size()), message);
    std::string bytes = readFile(out);
    ASSERT_GT(bytes.size(), 44u);
    std::size_t data = bytes.size() - 44;
    EXPECT_EQ(le32(bytes, 40), data);
    EXPECT_EQ(le32(bytes, 4), data + 36);
    // About half the bed was played, in whole blocks.
    EXPECT_EQ(data % (4 * 4096), 0u);
    EXPECT_NEAR(static_cast<double>(data) / (4 * 44100), 195, 10);
    EXPECT_EQ(soxInfo("-s", out), std::to_string(data / 4));
    for (const char* threads : {"PELORIN_THREADS=", "PELORIN_THREADS=3"}) {
      SCOPED_TRACE(threads);
      options.env = {threads};
      RunResult parallel = runPelorin(args, options);
      EXPECT_EQ(parallel.status, 1);
      EXPECT_EQ(parallel.err, serial.err);
      EXPECT_TRUE(readFile(out) == bytes) << "the output differs";
    }
  }
}

// A relative path is taken from the sequence file's folder, so a session
// folder plays from anywhere; on the command line and from standard input,
// from the current folder.
TEST(SoundBeds, RelativePathsStartAtTheSequenceFilesFolder) {
  std::string dir = inTest("trip");
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/sounds").c_str(), 0755);
  writeSound(dir + "/sounds/rain.wav", rainNoise(2, 44100, 0.1, 5));
  std::string seq = writeFile("trip/trip.seq", "r: file:sounds/rain.wav/100\n00:00 r\n");
  std::vector<std::int16_t> bed = readSound(dir + "/sounds/rain.wav").samples;
  bed.resize(2 * 44100);
  EXPECT_EQ(render({"-S", "-L", "00:00:01", seq}), bed);
  EXPECT_EQ(render({"-S", "-L", "00:00:01", "trip/trip.seq"}), bed);
  RunOptions in_trip;
  in_trip.cwd = dir;
  EXPECT_EQ(render({"-S", "-L", "00:00:01", "-i", "file:sounds/rain.wav/100"}, in_trip), bed);
  in_trip.input = readFile(seq);
  EXPECT_EQ(render({"-S", "-L", "00:00:01", "-"}, in_trip), bed);
  RunResult elsewhere = runPelorin({"-S", "-L", "00:00:01", "-O", "-i", "file:sounds/rain.wav/100"});
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_EQ(elsewhere.err, "Can't read sound file \"sounds/rain.wav\": System error : No such file or directory.\n");
}

// The listing and the status line show a bed by its path as written.
TEST(SoundBeds, TextsShowThePathAsWritten) {
  std::string dir = inTest("texts");
  mkdir(dir.c_str(), 0755);
  writeSound(dir + "/rain.flac", rainNoise(2, 44100, 0.1, 5));
  std::string seq = writeFile("texts/t.seq",
                              "wet: 200+10/20 file:rain.flac/40\n"
                              "dry: 200+10/20\n"
                              "00:00 wet\n"
                              "12:00 dry\n");
  RunResult listing = runPelorin({"-D", seq});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out,
            "* 00:00:00 200.00+10.00/20.00 file:rain.flac/0.00 \n"
            "  00:00:30  ::                file:rain.flac/40.00\n"
            "* 00:00:30 200.00+10.00/20.00 file:rain.flac/40.00\n"
            "  11:59:30  ::                 ::                 \n"
            "* 11:59:30 200.00+10.00/20.00 file:rain.flac/40.00\n"
            "  12:00:00  ::                file:rain.flac/0.00 \n"
            "* 12:00:00 200.00+10.00/20.00\n"
            "  00:00:00  ::               \n"
            "\n");
  RunResult played = runPelorin({"-S", "-L", "00:00:03", "-o", "/dev/null", seq});
  EXPECT_EQ(played.status, 0);
  EXPECT_NE(played.err.find("\r  00:00:02 200.00+10.00/20.00 file:rain.flac/2.60\r"), std::string::npos) << played.err;
}

// 8-bit output is the 16-bit render with the bed, each value's top byte
// made unsigned.
TEST(SoundBeds, EightBitOutputIsTheSixteenBitRenderWithTheBed) {
  writeSound(inTest("bed.wav"), rainNoise(3, 44100, 0.2, 9));
  std::vector<std::string> args = {"-S", "-L", "00:00:05", "-i", "200+10/20", "file:bed.wav/80"};
  std::vector<std::int16_t> sixteen = render(args);
  RunResult eight = runPelorin(join({"-Q", "-O", "-b", "8"}, args));
  ASSERT_EQ(eight.status, 0);
  ASSERT_EQ(eight.out.size(), sixteen.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < sixteen.size(); ++i)
    if (static_cast<unsigned char>(eight.out[i]) != ((static_cast<std::uint16_t>(sixteen[i]) >> 8) + 128) % 256)
      ++differ;
  EXPECT_EQ(differ, 0u);
}

// A file of four or six channels at 48000 Hz under a 44100 Hz render plays
// its first two channels, the first in the left ear and the second in the
// right, each channel at its own pitch: every frame is what libsoxr makes of
// those two channels on its own, at the same quality. The frames compared
// lie before the loop's seam, in the file's first half.
TEST(SoundBeds, AFileOfMoreChannelsAtAnotherRatePlaysItsFirstTwo) {
  const double pitches[] = {300, 500, 700, 1100, 1300, 1700};  // of the channels, in order
  for (int channels : {4, 6}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    Sound file{{}, channels, 48000};
    const std::size_t frames = 4 * 48000;
    file.samples.resize(frames * static_cast<std::size_t>(channels));
    Sound first_two{std::vector<std::int16_t>(2 * frames), 2, 48000};
    for (std::size_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) {
        double v = 0.4 * 32767 * std::sin(2 * M_PI * pitches[c] * static_cast<double>(f) / 48000);
        auto sample = static_cast<std::int16_t>(std::lrint(v));
        file.samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = sample;
        if (c < 2) first_two.samples[2 * f + static_cast<std::size_t>(c)] = sample;
      }
    std::string name = "channels" + std::to_string(channels) + ".wav";
    writeSound(inTest(name), file);
    std::vector<std::int16_t> played = render({"-S", "-L", "00:00:02", "-i", "file:" + name + "/100"});
    ASSERT_EQ(played.size(), 2u * 2 * 44100);
    Sound expected = resampled(first_two, 44100);
    ASSERT_GE(expected.samples.size(), played.size());
    std::size_t differ = 0, first_differ = 0;
    for (std::size_t i = 0; i < played.size(); ++i)
      if (played[i] != expected.samples[i] && differ++ == 0) first_differ = i;
    EXPECT_EQ(differ, 0u) << "first at frame " << first_differ / 2 << ": " << played[first_differ] << " for "
                          << expected.samples[first_differ];
    for (int side : {0, 1}) {
      SCOPED_TRACE(side ? "right" : "left");
      for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(pitches[c]);
        double level = amplitudeAt(played, pitches[c], 44100, 0, 2 * 44100, side) / (0.4 * 32767);
        if (c == side)
          EXPECT_NEAR(level, 1.0, 0.01);
        else
          EXPECT_LT(level, 0.001);
      }
    }
  }
}

// The peak resident memory of a run, in KiB, as the kernel counts it for
// the program alone: read while the run waits on a full pipe, long after its
// beds are open, and then the pipe drained to the end.
long peakKiB(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return -1;
  int devnull = open("/dev/null", O_WRONLY);
  RunOptions options;
  options.env = {"PELORIN_THREADS=1"};
  pid_t pid = startPelorin(args, out[1], devnull, options);
  close(out[1]);
  close(devnull);
  int full = fcntl(out[0], F_GETPIPE_SZ);
  int held = 0;
  for (int waited = 0; waited < 2000 && held < full; ++waited) {
    usleep(10000);
    ioctl(out[0], FIONREAD, &held);
  }
  EXPECT_GE(held, full) << "the run never filled its pipe";
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  char chunk[65536];
  while (read(out[0], chunk, sizeof chunk) > 0) {
  }
  close(out[0]);
  EXPECT_EQ(waitFor(pid), 0);
  std::size_t at = status.find("VmHWM:");
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The beds held in memory share 64 MiB: of two beds of 42 MB, which
// together pass it, the first is held and the second streams, so a run with
// both peaks near a run with the first alone, far below a run that held
// both (a bed held whole costs at least its size, as a run with one bed
// against a run with none shows); a third bed that fits in what is left is
// held too.
TEST(SoundBeds, BedsInMemoryShareTheirBudget) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "a sanitizer's own memory is far more than the beds'";
  // Made by sox, so that the test itself stays small: a child's peak counts
  // what it was before it started the program.
  auto tone = [](const char* name, const char* seconds, const char* hz) {
    RunResult r = runProgram(
        {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", name, "synth", seconds, "sine", hz, "vol", "0.3"});
    EXPECT_EQ(r.status, 0) << r.err;
  };
  tone("first.wav", "238", "300");  // 42 MB of 16-bit stereo at 44100 Hz
  tone("second.wav", "238", "500");
  tone("small.wav", "40", "700");  // 7 MB: fits beside the first
  constexpr long BED_KIB = 238L * 44100 * 4 / 1024, SMALL_KIB = 40L * 44100 * 4 / 1024;
  std::vector<std::string> run{"-Q", "-S", "-L", "00:01:00", "-O", "-i", "200+10/20"};
  long none = peakKiB(run);
  long one = peakKiB(join(run, {"file:first.wav/30"}));
  long two = peakKiB(join(run, {"file:first.wav/30", "file:second.wav/30"}));
  long three = peakKiB(join(run, {"file:first.wav/30", "file:second.wav/30", "file:small.wav/30"}));
  EXPECT_GT(one - none, BED_KIB - BED_KIB / 8) << "KiB for one bed held in memory";
  EXPECT_LT(two - one, BED_KIB / 4) << "KiB more for a second bed that streams";
  EXPECT_NEAR(three - two, SMALL_KIB, BED_KIB / 8) << "KiB more for a third bed that fits";
}

// Two tone-sets that differ only in their bed's file are two periods: the
// picture names each stretch by its own file, and a render plays each file
// in its own hour.
TEST(SoundBeds, TwoTonesetsThatDifferOnlyInTheirFileAreTwoPeriods) {
  const std::string seq = writeFile("beds.seq",
                                    "rain: file:rain.wav/50\n"
                                    "sea: file:sea.wav/50\n"
                                    "off: -\n"
                                    "10:00 rain\n"
                                    "11:00 sea\n"
                                    "12:00 off\n");
  std::string svg = inTest("beds.svg");
  RunResult plot = runProgram({PELORIN_PLOT_BIN, "-o", svg, seq});
  ASSERT_EQ(plot.status, 0) << plot.err;
  auto xpath = [&](const std::string& expression) {
    RunResult r = runProgram({"xmllint", "--xpath", expression, svg});
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  };
  EXPECT_EQ(xpath("//*[@id='day']//*[@class='period-name']/text()"), "off\nrain\nsea\noff");
  EXPECT_EQ(xpath("//*[@id='detail-voice-1']//*[@class='voice-label']/text()"), "rain.wav\nsea.wav");
  writeSound(inTest("rain.wav"), sineTone(2, 8000, 300, 0.5));
  writeSound(inTest("sea.wav"), sineTone(2, 8000, 500, 0.5));
  struct Case {
    const char* at;
    double heard, unheard;  // Hz
  } cases[] = {{"10:30:00", 300, 500}, {"11:30:00", 500, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<std::int16_t> played =
        render({"-r", "8000", "-L", "00:00:01", seq}, frozenAt(std::string("2026-12-22 ") + c.at));
    ASSERT_EQ(played.size(), 2u * 8000);
    EXPECT_NEAR(amplitudeAt(played, c.heard, 8000, 0, 8000) / (0.25 * 32767), 1.0, 0.01);
    EXPECT_LT(amplitudeAt(played, c.unheard, 8000, 0, 8000), 10);
  }
}

// MP3 files damaged by the test, bytes overwritten at random past the
// first frames: the decoder behind libsndfile reports each in lines of its
// own. None of them reaches the output: under -Q with standard error on the
// audio's file, the file holds exactly the bytes of a render to a pipe; and on
// a terminal Pelorin says once, in a line of its own, that the file is
// damaged, and the decoder's words are not there.
TEST(SoundBeds, ADamagedMp3BedWritesNothingBesideTheAudio) {
  writeSound(inTest("tone.wav"), sineTone(5, 44100, 440, 0.3));
  RunResult lame = runProgram({"lame", "--quiet", inTest("tone.wav"), inTest("tone.mp3")});
  ASSERT_EQ(lame.status, 0) << lame.err;
  std::string mp3 = readFile(inTest("tone.mp3"));
  int damaged_said = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::string broken = mp3;
    std::uint32_t x = seed * 2654435761u;
    for (int i = 0; i < 300; ++i) {
      x = x * 1664525u + 1013904223u;
      broken[1000 + x % (broken.size() - 1000)] = static_cast<char>(x >> 24);
    }
    writeFile("damaged.mp3", broken);
    std::string seq = writeFile("damaged.seq", "a: file:damaged.mp3/50\n00:00 a\n");
    std::vector<std::string> args = {"-Q", "-S", "-L", "0:00:10", "-O", seq};
    RunResult piped = runPelorin(args);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.size(), 4u * 10 * 44100);
    EXPECT_EQ(piped.err, "");
    std::string both = inTest("both");
    RunResult shared = runProgram(
        {"sh", "-c", "\"$0\" \"$@\" > \"" + both + "\" 2>&1", pelorinPath(), "-Q", "-S", "-L", "0:00:10", "-O", seq});
    EXPECT_EQ(shared.status, 0);
    EXPECT_TRUE(readFile(both) == piped.out) << "the file holds more than the audio";
    RunResult shown = runOnTerminal({"-S", "-L", "0:00:01", "-O", seq});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err.find("resync"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find("error:"), std::string::npos) << shown.err;
    const std::string line = "damaged.mp3\" is damaged: it plays as far as its decoder can read it\n";
    std::size_t said = shown.err.find(line);
    if (said != std::string::npos) {
      ++damaged_said;
      EXPECT_EQ(shown.err.find("is damaged", said + line.size()), std::string::npos) << "said twice";
    }
  }
  EXPECT_GT(damaged_said, 0) << "no file was damaged enough for its decoder to say so";
}

// While libsndfile decodes, descriptor 2 stands on a scratch file that
// catches the library's own lines. A stop signal sent from inside such a call
// (by a preloaded probe, which then keeps the call going past the stop's
// deadline) still tells the terminal what a stop tells it: the status line is
// ended and the clipping line follows, and the run ends by the signal. The
// bed streams, resampled from 8000 Hz, on a thread of its own by default, and
// on the run's one thread, where the deadline ends the run inside the call.
TEST(SoundBeds, AStopDuringADecodeStillReachesTheTerminal) {
  if (pelorinIsSanitized()) GTEST_SKIP() << "the probe comes ahead of a sanitizer's runtime";
  // 100 s at 192000 Hz is beyond what a bed may hold in memory.
  writeSound(inTest("rain.wav"), rainNoise(100, 8000, 0.2));
  const std::regex told("%\r\n[0-9]+ samples clipped, the first at 00:00:00: lower the amplitudes or use -v\n$");
  for (const char* threads : {"", "PELORIN_THREADS=1"}) {
    SCOPED_TRACE(threads);
    std::string notes = inTest("notes");
    std::remove(notes.c_str());
    TerminalOptions probed;
    probed.run.env = {std::string("LD_PRELOAD=") + PELORIN_STOP_PROBE_LIB, "PELORIN_STOP_IN_DECODE=32",
                      "PELORIN_STOP_NOTES=" + notes};
    if (*threads) probed.run.env.push_back(threads);
    probed.run.file_size_limit = 64 << 20;
    RunResult r = runOnTerminal(
        {"-r", "192000", "-S", "-L", "0:00:20", "-o", inTest("out.raw"), "-i", "200+10/150", "file:rain.wav/40"},
        probed);
    EXPECT_EQ(readFile(notes), "elsewhere\n") << "the stop came while descriptor 2 stood on the terminal";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(std::regex_search(r.err, told)) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
  }
}

// A FIFO as a bed is refused at once, with its reason, and nothing is
// opened: the run does not wait for a writer that never comes.
TEST(SoundBeds, AFifoBedIsRefusedAtOnce) {
  std::string fifo = inTest("rain.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string seq = writeFile("fifo.seq", "a: file:rain.wav/50\n00:00 a\n");
  RunResult r = runProgram({"timeout", "1", pelorinPath(), "-Q", "-S", "-L", "0:00:10", "-o", inTest("out.raw"), seq});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can't read sound file \"" + fifo + "\": it is a FIFO, which cannot be read ahead\n");
  EXPECT_EQ(readFile(inTest("out.raw")), "");
}

// A FLAC bed written through a pipe states no length; a cut Opus bed states
// one it does not have: each plays as far as it goes, looped.
TEST(SoundBeds, ABedOfUnknownLengthPlays) {
  Sound tone = sineTone(5, 44100, 440, 0.3);
  writeSound(inTest("tone.wav"), tone);
  // ffmpeg leaves the length 0 in a stream it cannot seek back in, flac all ones.
  for (const char* pipe : {"ffmpeg -v error -i \"$0\" -f flac - | cat > \"$1\"",
                           "tail -c +45 \"$0\" | flac -s --force-raw-format --endian=little --sign=signed --channels=2 "
                           "--bps=16 --sample-rate=44100 -c - | cat > \"$1\""}) {
    SCOPED_TRACE(pipe);
    RunResult made = runProgram({"sh", "-c", pipe, inTest("tone.wav"), inTest("piped.flac")});
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult total = runProgram({"metaflac", "--show-total-samples", inTest("piped.flac")});
    EXPECT_NE(total.out, "220500\n") << "the FLAC states its length";
    std::vector<std::int16_t> played = render({"-S", "-L", "0:00:12", "-i", "file:piped.flac/100"});
    ASSERT_EQ(played.size(), 2u * 12 * 44100);
    EXPECT_TRUE(std::equal(tone.samples.begin(), tone.samples.begin() + 2 * 44100 * 3, played.begin()));
    double level = rms(tone.samples.data(), 2 * 44100);
    EXPECT_NEAR(rms(played.data() + 2 * 44100 * 10, 2 * 44100), level, 0.06 * level) << "it loops";
  }

  // Cut Ogg files: they play, and are not refused as too long.
  writeSound(inTest("tone.opus"), sineTone(5, 48000, 440, 0.3));
  writeSound(inTest("tone.ogg"), sineTone(5, 44100, 440, 0.3));
  for (const char* name : {"tone.opus", "tone.ogg"}) {
    SCOPED_TRACE(name);
    std::string whole = readFile(inTest(name));
    writeFile(std::string("cut-") + name, whole.substr(0, whole.size() * 3 / 5));
    RunResult cut = runPelorin({"-Q", "-S", "-L", "0:00:10", "-O", "-i", std::string("file:cut-") + name + "/100"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.out.size(), 4u * 10 * 44100);
    std::vector<std::int16_t> played = samples16(cut.out);
    EXPECT_GT(rms(played.data() + 2 * 44100 * 8, 2 * 44100), 0.5 * rms(tone.samples.data(), 2 * 44100)) << "it loops";
  }
}

}  // namespace
}  // namespace pelorin::e2e
