#!/usr/bin/env bash
# Installs the Debian packages that building and testing Pelorin needs, when
# any is missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev faketime sox sndfile-programs)
# The install tests: man pages, bash completion, Vim syntax, and the SVG of pelorin-plot.
packages+=(groff-base man-db bash-completion vim libxml2-utils librsvg2-bin fonts-dejavu-core)
# The build without Linux-only calls: nm checks that none is linked.
packages+=(binutils)
# A night in one file: the encoders the README pipes the output into, and the
# decoders and checkers the tests read the encoded files with.
packages+=(ffmpeg flac lame)
# Sound files: beds read and resampled, outputs encoded.
packages+=(libsndfile1-dev libsoxr-dev)
# FLAC written frame by frame on the workers.
packages+=(libflac-dev)
# Keys typed into a live run: a terminal driven by the tests.
packages+=(tmux)
# The Debian package: built by CPack, checked by lintian.
packages+=(lintian)
# Playing on the sound device: ALSA to build against; for the tests, a
# PulseAudio server of their own behind ALSA's default device, and its recorder.
packages+=(pkg-config libasound2-dev pulseaudio pulseaudio-utils libasound2-plugins)
# The fuzz targets and the second compiler: clang with its libFuzzer and
# sanitizer runtimes; the layout the tree follows: clang-format.
packages+=(clang libclang-rt-14-dev clang-format)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package manager's lock: wait for it.
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
