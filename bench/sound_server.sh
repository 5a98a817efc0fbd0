# Sourced by the benchmarks that play. start_sound_server DIR starts a
# PulseAudio server of the benchmark's own, its files in DIR, that ALSA's
# default device reaches: a null sink "bench" at 44100 Hz, whose monitor
# records what a listener would hear. Its process is sound_server_pid.
sound_server_pid=
start_sound_server() {
  local dir=$1
  export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER=unix:$dir/pulse/native
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG=$dir/client.conf
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=no \
    --disable-shm=yes --log-target=stderr \
    -L "module-null-sink sink_name=bench rate=44100 channels=2 norewinds=1" \
    -L module-native-protocol-unix 2>"$dir/server.log" &
  sound_server_pid=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the benchmark's sound server did not start: $dir/server.log" >&2
  return 1
}
