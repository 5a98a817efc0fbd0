/*
 * Runs a private PulseAudio daemon, records what its null sink plays, and checks that recording.
 * start() makes the folder and settings once, then brings up the daemon and the recorder; the
 * waiting methods poll the growing file until stopRecording() returns its samples. The settings
 * list built in start() ties programs to this server: both children, run() and runOptions() use
 * it. The free functions predict the bytes a device receives and measure interleaved 16-bit
 * stereo, where a frame is one left and one right sample. Terminal drives a shell inside tmux by
 * running tmux commands.
 */
#include "e2e/sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace pelorin::e2e {

namespace {
// Starts a program with the server's settings, standard output on out_path
// and standard error in the server's log.
pid_t spawnWith(const std::vector<std::string>& env, const std::string& dir, const std::vector<std::string>& args,
                const std::string& out_path) {
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer it is given, so each setting needs a copy that outlives the loop.
    // Doing this after the fork leaves the test's own environment as it was.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int log = open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(log, 2);
    // Drops the descriptors just duplicated and whatever else was inherited from the test; a
    // long-lived daemon holding a pipe's write end would keep its reader from seeing the end.
    closefrom(3);
    execvp(argv[0], argv.data());
    // Reached when exec fails. _exit skips the test process's exit handlers and buffered output,
    // which the fork copied.
    _exit(127);
  }
  return pid;
}
}  // namespace

int SoundServer::run(const std::vector<std::string>& args) const {
  pid_t pid = spawnWith(env, dir, args, "/dev/null");
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention, so one number covers both endings: a program killed by SIGKILL
  // (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SoundServer::start() {
  // A filled runtime marks a restart. The folder and env are kept, so programs given the old
  // settings reach the new daemon too.
  if (!runtime.empty()) {
    // Again after kill(): the same socket, a new daemon.
    std::error_code ignored;
    std::filesystem::remove_all(runtime + "/pulse", ignored);
    return startDaemon();
  }
  dir = testDir() + "/sound";
  mkdir(dir.c_str(), 0700);
  // The server's socket lives in a folder of a short name: a socket's path
  // holds at most 107 bytes, fewer than a long test's folder may take.
  char made[] = "/tmp/pelorin-sound-XXXXXX";
  if (!mkdtemp(made)) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return false;
  }
  runtime = made;
  std::string client = writeFile("sound/client.conf", "autospawn = no\n");
  env = {"XDG_RUNTIME_DIR=" + runtime, "HOME=" + dir, "PULSE_CLIENTCONFIG=" + client,
         "PULSE_SERVER=unix:" + runtime + "/pulse/native"};
  return startDaemon();
}

bool SoundServer::startDaemon() {
  // Staying in the foreground makes the returned pid the daemon's own, which the later signals and
  // waitpid rely on. -n skips the default script, so just the modules named here are loaded at
  // startup, and the idle time of -1 keeps the daemon up without clients.
  server = spawnWith(
      env, dir,
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
       "--high-priority=no", "--disable-shm=yes", "--log-target=stderr", "-L",
       // Without rewinds a new stream joins the sink at its next step, so
       // that the monitor hears its first frame too.
       std::string("module-null-sink sink_name=pelorin_test rate=44100 channels=2") + (rewinds ? "" : " norewinds=1"),
       "-L", "module-native-protocol-unix"},
      "/dev/null");
  bool up = false;
  // pactl succeeds once the daemon answers on its socket. The sleeps alone allow about 10 s before
  // the start counts as failed.
  for (int i = 0; i < 100 && !up; ++i) {
    up = run({"pactl", "info"}) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up) {
    ADD_FAILURE() << "the sound server did not start (Debian: pulseaudio pulseaudio-utils libasound2-plugins, "
                     "installed by scripts/deps.sh):\n"
                  << readFile(dir + "/server.log");
    return false;
  }
  return startRecorder();
}

bool SoundServer::startRecorder() {
  // A recorder with a short latency keeps the null sink running in small
  // steps, so that a stream starts at once, as on a sound card.
  static int recordings = 0;
  // The counter is shared by the whole process, so a restart writes a new file, frame counts begin
  // again at 0, and earlier recordings stay readable.
  recording = dir + "/recording" + std::to_string(recordings++) + ".raw";
  recorder = spawnWith(env, dir,
                       {"parec", "-d", "pelorin_test.monitor", "--latency-msec=30", "--format=s16le", "--rate=44100",
                        "--channels=2", "--raw"},
                       recording);
  for (int i = 0; i < 100; ++i) {
    // Half a second of frames shows that sound data really flows from the sink to the file, beyond
    // the recorder merely having started.
    if (framesRecorded() > 44100 / 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the recorder did not start:\n" << readFile(dir + "/server.log");
  return false;
}

RunOptions SoundServer::runOptions(const std::vector<std::string>& extra) const {
  RunOptions options;
  options.env = join(env, extra);
  return options;
}

std::size_t SoundServer::framesRecorded() const {
  struct stat st {};
  // A frame is 4 bytes, and the division drops one still being written: 1003 bytes count as 250
  // frames. A file that does not exist yet counts as 0.
  return stat(recording.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) / 4 : 0;
}

std::size_t SoundServer::waitForSound(std::size_t from, double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Kept across polls: the file is read again in full each time, but frames already found silent
  // are not examined twice.
  std::size_t looked = from;
  while (std::chrono::steady_clock::now() < until) {
    std::vector<std::int16_t> heard = samples16(readFile(recording));
    for (; looked < heard.size() / 2; ++looked)
      if (heard[looked * 2] != 0 || heard[looked * 2 + 1] != 0) return looked;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

bool SoundServer::waitForFrames(std::size_t frames, double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (framesRecorded() < frames) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::int16_t> SoundServer::stopRecording() {
  // The guard lets the destructor follow an explicit stop, and it matters: kill with pid -1 would
  // signal every process the user may signal.
  if (recorder > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what the sink still holds
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    recorder = -1;
  }
  return samples16(readFile(recording));
}

void SoundServer::crash() {
  if (recorder > 0) {
    kill(recorder, SIGKILL);
    waitpid(recorder, nullptr, 0);
    recorder = -1;
  }
  stopServer();
}

// SIGSTOP cannot be caught, so the daemon halts where it stands with its sockets open: clients
// meet a server that hangs, not one that has gone.
void SoundServer::freeze() const { kill(server, SIGSTOP); }
void SoundServer::thaw() const { kill(server, SIGCONT); }

void SoundServer::stopServer() {
  if (server > 0) {
    kill(server, SIGCONT);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    server = -1;
  }
}

SoundServer::~SoundServer() {
  // The recorder goes first, while its server still runs. If it is still recording, this costs the
  // 300 ms wait in stopRecording().
  stopRecording();
  stopServer();
  std::error_code ignored;
  if (!runtime.empty()) std::filesystem::remove_all(runtime, ignored);
}

std::string alsaConfig(const std::vector<CaptureDevice>& devices, const std::string& extra) {
  // ALSA's include syntax. ALSA_CONFIG_PATH, set by playingOn(), replaces the system's
  // configuration, so standard definitions must be pulled in for the slaves to resolve.
  std::string conf = "</usr/share/alsa/alsa.conf>\n";
  for (const CaptureDevice& d : devices)
    conf += "pcm." + d.name + " {\n  type file\n  slave.pcm \"" + d.slave + "\"\n  file \"" + d.file +
            "\"\n  format \"raw\"\n}\n";
  return writeFile("asound.conf", conf + extra);
}

RunOptions playingOn(const std::string& conf, const std::string& name) {
  RunOptions options;
  options.env = {"ALSA_CONFIG_PATH=" + conf, "AUDIODEV=" + name};
  return options;
}

// Integer arithmetic rounds down: 44100 Hz gives 1323 frames, 11025 Hz gives 330. The minimum of 1
// keeps the divisor in withFadedEdges() from being zero.
int fadeFrames(int rate) { return std::max(1, rate * 30 / 1000); }

std::string leadIn(int bits, int rate) {
  std::size_t frames = static_cast<std::size_t>(std::max(1, rate * 50 / 1000));
  // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0. At 44100 Hz the 2205 frames take
  // 4410 or 8820 bytes.
  return bits == 8 ? std::string(frames * 2, '\x80') : std::string(frames * 4, '\0');
}

std::string asPlayed(const std::string& raw, int bits, int rate) {
  return leadIn(bits, rate) + withFadedEdges(raw, bits, fadeFrames(rate));
}

std::string withFadedEdges(const std::string& raw, int bits, int fade_frames) {
  std::string out = raw;
  const long long frame_bytes = bits == 8 ? 2 : 4;
  const long long frames = static_cast<long long>(raw.size()) / frame_bytes;
  for (long long f = 0; f < frames; ++f) {
    // With a fade of 4, ten frames get gains 0 1 2 3 4 4 3 2 1 0. Five frames get 0 1 2 1 0 and
    // never reach full level, because the two ramps meet.
    long long gain = std::min<long long>({fade_frames, f, frames - 1 - f});
    if (gain == fade_frames) continue;
    for (long long c = 0; c < 2; ++c) {
      std::size_t at = static_cast<std::size_t>(f * frame_bytes + c * (frame_bytes / 2));
      if (bits == 8) {
        long long centred = static_cast<unsigned char>(raw[at]) - 128;
        // Division truncates toward zero, where a shift would round down: a byte of 0 is -128 when
        // centred, and at gain 1 of 4 becomes -32, stored as 96.
        out[at] = static_cast<char>(128 + centred * gain / fade_frames);
      } else {
        long long s = static_cast<std::int16_t>(le16(raw, at));
        auto faded = static_cast<std::uint16_t>(static_cast<std::int16_t>(s * gain / fade_frames));
        out[at] = static_cast<char>(faded & 0xFF);
        out[at + 1] = static_cast<char>(faded >> 8);
      }
    }
  }
  return out;
}

double levelAt(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel, double freq,
               int rate) {
  double coeff = 2 * std::cos(2 * M_PI * freq / rate);
  double prev = 0, prev2 = 0;
  for (std::size_t i = 0; i < frames && (from + i) * 2 + 1 < s.size(); ++i) {
    double next = s[(from + i) * 2 + static_cast<std::size_t>(channel)] + coeff * prev - prev2;
    prev2 = prev;
    prev = next;
  }
  // The squared magnitude, not divided by the length, so compare levels only over equal numbers of
  // frames. A range past the end is cut short, and an empty one gives 0.
  return prev * prev + prev2 * prev2 - coeff * prev * prev2;
}

double peakFrequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames, int channel) {
  // Starting below any squared magnitude lets the first candidate win even in silence, which
  // therefore reports 180 Hz. Counting in whole tenths avoids accumulated rounding.
  double best = 0, best_level = -1;
  for (int tenth = 1800; tenth <= 2200; ++tenth) {
    double level = levelAt(s, from, frames, channel, tenth / 10.0);
    if (level > best_level) {
      best_level = level;
      best = tenth / 10.0;
    }
  }
  return best;
}

Span soundingSpan(const std::vector<std::int16_t>& s, std::size_t from) {
  Span span;
  for (std::size_t f = from; f < s.size() / 2; ++f) {
    // Silent frames inside the sound are skipped without ending the span, so a gap in the middle
    // does not show in the result.
    if (s[f * 2] == 0 && s[f * 2 + 1] == 0) continue;
    if (!span.any) span.first = f;
    span.last = f;
    span.any = true;
  }
  return span;
}

int largestStep(const std::vector<std::int16_t>& s) {
  int largest = 0;
  // Two places back is the same channel in interleaved samples. The subtraction is done in int, so
  // even a full swing of 65535 does not overflow.
  for (std::size_t i = 2; i < s.size(); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 2]));
  return largest;
}

double rmsOf(const std::vector<std::int16_t>& s, std::size_t from, std::size_t frames) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from * 2; i < (from + frames) * 2 && i < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

bool Terminal::start(const std::vector<std::string>& env, int columns) {
  // Naming the socket by process id keeps tests running at the same time on separate tmux servers.
  // It is set first, so the destructor cleans up after a failed start too.
  socket = "pelorin-" + std::to_string(getpid());
  std::string line = "env";
  for (const std::string& e : env) line += " " + shellWord(e);
  line += " PS1='$ ' TERM=xterm bash --norc --noprofile -i";
  RunResult made = runProgram(
      {"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y", "24", line});
  if (made.status != 0) {
    ADD_FAILURE() << "tmux did not start (Debian: tmux, installed by scripts/deps.sh): " << made.err;
    return false;
  }
  return waitForScreen("$");
}

void Terminal::type(const std::string& text) const {
  // -l stops tmux reading text such as "Enter" as a key name, and -- stops text that begins with a
  // dash from being taken as an option. press() omits -l because it wants the name looked up.
  runProgram({"tmux", "-L", socket, "send-keys", "-l", "--", text});
}

void Terminal::press(const std::string& key) const { runProgram({"tmux", "-L", socket, "send-keys", key}); }

std::string Terminal::screen() const {
  // Trailing blanks go as well as empty lines, so a waiting prompt reads "$" without its space,
  // which is the text start() waits for.
  std::string shown = runProgram({"tmux", "-L", socket, "capture-pane", "-p"}).out;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return shown;
}

bool Terminal::waitForScreen(const std::string& text, double seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (screen().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t Terminal::foreground() const {
  std::string shell = runProgram({"tmux", "-L", socket, "display", "-p", "#{pane_pid}"}).out;
  if (shell.empty()) return 0;
  // The kernel lists the shell's direct children separated by spaces; stoi stops at the first
  // space, so "4242 4250 " gives 4242.
  std::string children =
      readFile("/proc/" + std::to_string(std::stoi(shell)) + "/task/" + std::to_string(std::stoi(shell)) + "/children");
  return children.empty() ? 0 : std::stoi(children);
}

Terminal::~Terminal() {
  if (!socket.empty()) runProgram({"tmux", "-L", socket, "kill-server"});
}

std::string livePelorinLine(const std::vector<std::string>& args, const std::string& when) {
  // The preloaded library comes ahead of a sanitizer runtime, which would
  // then refuse to start; the terminal's shell does not have this process's
  // options, so the line carries them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0".
  std::string asan_options = std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  // The "@" makes libfaketime start the clock at that time and let it run; a bare date would hold
  // it still.
  std::string line = "LD_PRELOAD=" + shellWord(PELORIN_FAKETIME_LIB) + " FAKETIME=" + shellWord("@" + when) +
                     " TZ=UTC ASAN_OPTIONS=" + shellWord(asan_options) + " " + shellWord(pelorinPath());
  for (const std::string& a : args) line += " " + shellWord(a);
  return line;
}

bool waitForText(const std::string& path, const std::string& text) {
  // Gives up after about 10 s of sleeps and only returns false, so the caller has to assert the
  // result.
  for (int i = 0; i < 400; ++i) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

pid_t startPlaying(const std::vector<std::string>& args, const RunOptions& options, const std::string& err_path) {
  // Truncating removes an earlier run's text, which waitForText() could otherwise mistake for this
  // run's. The caller must reap the returned pid.
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int out = open("/dev/null", O_WRONLY);
  pid_t pid = startPelorin(args, out, err, options);
  close(err);
  close(out);
  return pid;
}

}  // namespace pelorin::e2e
