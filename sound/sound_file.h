// Reading a sound file, at the output's rate: the one door to libsndfile and
// libsoxr (sound_file_sndfile.cpp), or, in a build without them, a door that
// stays shut (sound_file_nosndfile.cpp). Nothing else sees a type of either
// library. Frames come out as 16-bit stereo, left first: a mono file in both
// ears, a file with more channels by its first two.
#pragma once

#include <cstdint>
#include <string>

namespace pelorin {

// An open sound file and, when its rate is not the output's, its resampler.
struct SoundFile;

// Whether this build reads sound files.
bool soundFilesBuilt();

// Opens the file at path to be read at rate frames per second, without
// waiting on it. Returns null with the reason in reason when it cannot be
// read (libsndfile's own text, or "Is a directory"), when it is not a file
// that can be read ahead (a FIFO, a device, a socket), or when it holds no
// audio. A file that states no length (a FLAC written through a pipe) is
// decoded to its end to find it. No library writes to standard error or
// standard output: what a decoder says of a damaged file marks it damaged.
SoundFile* openSoundFile(const char* path, int rate, std::string& reason);

// The file's length at the output's rate: its own length in frames, or that
// length times the rates' ratio, rounded, and never 0.
std::int64_t soundFileFrames(const SoundFile* file);

// Where the file ended before its length, at the output's rate, when the
// last read failed so; else -1.
std::int64_t soundFileEndedAt(const SoundFile* file);

// Whether a decoder has reported damage in the file.
bool soundFileDamaged(const SoundFile* file);

// Whether the file is brought to the output's rate by the resampler.
bool soundFileResampled(const SoundFile* file);

// Reads the next frames frames into out (2 x frames values). Returns false
// with the reason when the file fails, or when it ends before
// soundFileFrames: a file read to its end gives silence beyond it.
bool readSoundFile(SoundFile* file, std::int16_t* out, long frames, std::string& reason);

// Puts the reading position at the given frame at the output's rate, so that
// the frames read from there are exactly those that reading from the start
// would give (a resampled file is read anew from its start, its first frames
// dropped). Returns false with the reason when the file fails.
bool seekSoundFile(SoundFile* file, std::int64_t frame, std::string& reason);

// From now on a resampled file is decoded on a thread of its own, ahead of
// the resampler, in the same chunks: the same frames. Call it from the one
// thread that reads the file.
void decodeSoundFileAhead(SoundFile* file);

// Closes the file; null is allowed.
void closeSoundFile(SoundFile* file);

}  // namespace pelorin
