/*
 * Runs the built program with output options and checks the raw or WAV bytes it writes, the text
 * on its error stream and its exit status. Expected sizes follow from seconds x rate x 2 channels
 * x sample size, plus a 44-byte header for WAV. The tests then go to the header's limits: a stream
 * with no known end, the longest length that fits and the first that does not. The last two check
 * what a refused length leaves on disk, for an existing file and for a dangling link.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/run.h"

namespace pelorin::e2e {
namespace {

// Joined on last in the argument lists, because after -i every word from the first tone-spec on is
// read as a tone-spec, options included.
const std::vector<std::string> TONE = {"-i", "200+10/50"};
// Compared with the whole error text, even in runs without -Q, so the refusal has to come before
// any line announcing the output.
const char TOO_LONG[] =
    "WAV output too long for the 4 GB size limit of the WAV header; use raw output or a shorter length\n";

// At the default 44100 Hz and 16 bits, one second is 44100 x 2 channels x 2 bytes = 176400; -b 8
// halves that, and -r 8000 gives 8000 x 4 = 32000.
TEST(Output, OneSecondOfRawAudioIsExactlyItsBytes) {
  struct Case {
    std::vector<std::string> args;
    std::size_t bytes;
  } cases[] = {
      {{}, 176400},
      {{"-b", "8"}, 88200},
      {{"-r", "8000"}, 32000},
  };
  for (const Case& c : cases) {
    RunResult r = runPelorin(join(join({"-Q", "-S", "-L", "00:00:01", "-O"}, c.args), TONE));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), c.bytes);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Output, AnnouncesTheRawFormat) {
  RunResult r = runPelorin(join({"-S", "-r", "48000", "-b", "8", "-L", "00:00:01", "-O"}, TONE));
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 matches only at the very start, so this is a prefix test: without -Q,
  // more text may follow. The 85 ms is 4096 / 48000 s = 85.3 ms, cut to whole milliseconds.
  EXPECT_EQ(r.err.rfind("Outputting 8-bit raw audio data at 48000 Hz with 4096-sample blocks, 85 ms per block\n", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.out.size(), 96000u);
}

// -o comes after -O here, so the result does not depend on the last option winning, as it does
// between two -o.
TEST(Output, DashOWinsOverANamedFileAndCreatesNone) {
  RunResult r = runPelorin(join({"-Q", "-S", "-L", "00:00:01", "-O", "-o", "name.raw"}, TONE));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 176400u);
  EXPECT_FALSE(exists(testDir() + "/name.raw"));
}

// 60 s x 176400 bytes = 10584000 of sample data; with the 44-byte header the file is 10584044, and
// the RIFF size at offset 4 leaves out the first 8 bytes: 10584036.
TEST(Output, OneMinuteWav) {
  RunResult r = runPelorin(join({"-S", "-W", "-L", "00:01:00", "-o", "minute.wav"}, TONE));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("Outputting 16-bit WAV data at 44100 Hz, file size 10584044 bytes\n", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("raw audio"), std::string::npos);
  std::string wav = readFile(testDir() + "/minute.wav");
  ASSERT_EQ(wav.size(), 10584044u);
  // The explicit length keeps the NUL inside the literal; without it the string would end after
  // three size bytes.
  EXPECT_EQ(wav.substr(0, 16), std::string("RIFF\xE4\x7F\xA1\x00WAVEfmt ", 16));
  EXPECT_EQ(le32(wav, 4), 10584036u);
  EXPECT_EQ(le32(wav, 24), 44100u);
  EXPECT_EQ(le32(wav, 28), 176400u);
  // The literal is split before "data" because a hex escape takes in every hex digit that follows,
  // and d and a are hex digits. The bytes are 4 per frame and 16 bits per sample.
  EXPECT_EQ(wav.substr(32, 8), std::string("\x04\x00\x10\x00"
                                           "data",
                                           8));
  EXPECT_EQ(le32(wav, 40), 10584000u);

  RunResult info = runProgram({"soxi", "-s", "minute.wav"});
  EXPECT_EQ(info.out, "2646000\n") << info.err;
  // A voice at 50 % peaks at half of full scale, -6.02 dB.
  RunResult stats = runProgram({"sox", "minute.wav", "-n", "stats"});
  EXPECT_NE(stats.err.find("Pk lev dB      -6.02     -6.02     -6.02"), std::string::npos) << stats.err;

  // The WAV body is the raw stream, little-endian as on this host.
  RunResult raw = runPelorin(join({"-Q", "-S", "-L", "00:01:00", "-O"}, TONE));
  EXPECT_TRUE(wav.compare(44, std::string::npos, raw.out) == 0);
}

// Two seconds at 2 bytes per frame are 176400 bytes, 88200 per second.
TEST(Output, EightBitWav) {
  RunResult r = runPelorin(join({"-Q", "-S", "-W", "-b", "8", "-L", "00:00:02", "-o", "eight.wav"}, TONE));
  EXPECT_EQ(r.status, 0) << r.err;
  std::string wav = readFile(testDir() + "/eight.wav");
  ASSERT_EQ(wav.size(), 44u + 176400u);
  EXPECT_EQ(le32(wav, 28), 88200u);
  EXPECT_EQ(wav.substr(32, 4), std::string("\x02\x00\x08\x00", 4));
  EXPECT_EQ(runProgram({"soxi", "-b", "eight.wav"}).out, "8\n");
  EXPECT_EQ(runProgram({"soxi", "-s", "eight.wav"}).out, "88200\n");
}

TEST(Output, WavWithoutAnEndIsAStreamOfUnknownLength) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"-L 00:00", join({"-S", "-W", "-L", "00:00", "-O"}, TONE),
       "Outputting 16-bit WAV data at 44100 Hz, file size 43 bytes\n"},
      {"zero -E span",
       {"-S", "-E", "-W", "-O", fixture("out-single.seq")},
       "Outputting 16-bit WAV data at 44100 Hz, file size 44 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader takes the header and 4410 frames, a tenth of a second, then goes; the failed
    // write is what ends the run, hence status 1.
    RunResult r = runIntoShortReader(c.args, 44 + 4 * 4410);
    EXPECT_EQ(r.status, 1) << "runs until the reader goes";
    EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
    ASSERT_EQ(r.out.size(), 44u + 4 * 4410);
    // Both size fields hold the largest 32-bit value, whatever file size the message announced.
    EXPECT_EQ(le32(r.out, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(r.out, 40), 0xFFFFFFFFu);
    // A real reader still takes every sample that arrived.
    std::string wav = writeFile("stream.wav", r.out);
    RunResult decoded = runProgram({"sox", wav, "-t", "raw", "-"});
    EXPECT_EQ(decoded.out.size(), 4u * 4410) << decoded.err;
    EXPECT_TRUE(decoded.out == r.out.substr(44));
  }
}

// The WAV header's 4 GB limit, at its edge for each sample size and rate. A
// length that fits passes every check before output, which /dev/full then
// refuses; one that does not fit leaves no file behind. Raw output has no limit.
TEST(Output, WavSizeLimit) {
  const std::vector<std::string> SEQ = {writeFile("plain.seq", "a: 200+10/20\n00:00 a\n")};
  // At 176400 bytes a second, 06:45:47 is 24347 s or 4294810800 bytes, under 2^32 = 4294967296;
  // one second more gives 4294987200, which is over.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> source;
    bool fits;
  } cases[] = {
      {"6:45:47 of 16-bit 44100 Hz", {"-S", "-Q", "-W", "-L", "06:45:47"}, SEQ, true},
      {"6:45:48 of 16-bit 44100 Hz", {"-S", "-Q", "-W", "-L", "06:45:48"}, SEQ, false},
      {"6:45:48 of 16-bit 44100 Hz from -i", {"-S", "-W", "-L", "06:45:48"}, TONE, false},
      {"23:59:59 of 16-bit 44100 Hz from -i", {"-S", "-W", "-L", "23:59:59"}, TONE, false},
      {"13:31:35 of 8-bit", {"-S", "-Q", "-W", "-b", "8", "-L", "13:31:35"}, SEQ, true},
      {"13:31:36 of 8-bit", {"-S", "-Q", "-W", "-b", "8", "-L", "13:31:36"}, SEQ, false},
      {"13:31:36 of 8-bit from -i", {"-S", "-W", "-b", "8", "-L", "13:31:36"}, TONE, false},
      {"17:53 at 1 MHz", {"-S", "-Q", "-W", "-r", "1000000", "-L", "00:17:53"}, SEQ, true},
      {"17:54 at 1 MHz", {"-S", "-Q", "-W", "-r", "1000000", "-L", "00:17:54"}, SEQ, false},
      {"23:59:59 of raw output", {"-S", "-Q", "-L", "23:59:59"}, SEQ, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writing to /dev/full fails for lack of space, so a length that fits ends at once instead of
    // rendering hours of sound.
    RunResult r = runPelorin(join(join(c.options, {"-o", c.fits ? "/dev/full" : "long.wav"}), c.source));
    EXPECT_EQ(r.status, 1);
    // Both outcomes exit with status 1, so only the message tells an accepted length from a
    // refused one.
    EXPECT_EQ(r.err, c.fits ? "Output error\n" : TOO_LONG);
    EXPECT_FALSE(exists(testDir() + "/long.wav"));
  }
}

// A refused length must not cost the user a file that was there before; an
// accepted one replaces it whole, however long the old file was.
TEST(Output, WavRefusedForItsLengthKeepsAnExistingFile) {
  const std::string old_wav = writeFile("old.wav", std::string(100000, 'x'));
  RunResult refused = runPelorin(join({"-S", "-W", "-L", "23:59:59", "-o", "old.wav"}, TONE));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, TOO_LONG);
  EXPECT_EQ(readFile(old_wav), std::string(100000, 'x'));

  RunResult shorter = runPelorin(join({"-S", "-Q", "-W", "-r", "8000", "-L", "00:00:01", "-o", "old.wav"}, TONE));
  EXPECT_EQ(shorter.status, 0);
  std::string wav = readFile(old_wav);
  // The new file is 32044 bytes against the old 100000, so any leftover tail would show in the
  // size.
  EXPECT_EQ(wav.size(), 44u + 8000u * 4u);
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
}

// A name that is a symbolic link to nothing: the run creates the link's
// target, so a refused length removes that target again and leaves the link
// as it was; an accepted one writes through the link.
TEST(Output, WavRefusedForItsLengthThroughALinkToNothingLeavesNoFile) {
  const std::string dir = testDir();
  ASSERT_EQ(symlink("target.wav", (dir + "/link.wav").c_str()), 0);
  RunResult refused = runPelorin(join({"-S", "-W", "-L", "23:59:59", "-o", "link.wav"}, TONE));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, TOO_LONG);
  EXPECT_FALSE(exists(dir + "/target.wav"));
  // readlink adds no terminating NUL; the zeroed buffer, with its last byte held back, supplies it
  // for the string comparison.
  char target[64] = {};
  EXPECT_GT(readlink((dir + "/link.wav").c_str(), target, sizeof target - 1), 0) << "the link stays";
  EXPECT_STREQ(target, "target.wav");

  RunResult accepted = runPelorin(join({"-S", "-Q", "-W", "-r", "8000", "-L", "00:00:01", "-o", "link.wav"}, TONE));
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(readFile(dir + "/target.wav").size(), 44u + 8000u * 4u);
}

}  // namespace
}  // namespace pelorin::e2e
