// A build without libsndfile and libsoxr: every sound file is refused, with
// the reason, before anything is played.
#include "sound/sound_file.h"

namespace pelorin {

struct SoundFile {};

bool soundFilesBuilt() { return false; }

SoundFile* openSoundFile(const char*, int, std::string& reason) {
  reason = "this build of pelorin reads no sound files (it was built without libsndfile and libsoxr)";
  return nullptr;
}

std::int64_t soundFileFrames(const SoundFile*) { return 0; }
bool soundFileResampled(const SoundFile*) { return false; }
std::int64_t soundFileEndedAt(const SoundFile*) { return -1; }
bool soundFileDamaged(const SoundFile*) { return false; }
bool readSoundFile(SoundFile*, std::int16_t*, long, std::string& reason) {
  reason = "no sound files in this build";
  return false;
}
bool seekSoundFile(SoundFile*, std::int64_t, std::string& reason) {
  reason = "no sound files in this build";
  return false;
}
void decodeSoundFileAhead(SoundFile*) {}
void closeSoundFile(SoundFile*) {}

}  // namespace pelorin
