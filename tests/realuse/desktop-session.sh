#!/usr/bin/env bash
# desktop-session.sh COMMAND... — runs COMMAND inside a desktop of its own: a
# virtual X server on a free display and a private PulseAudio server with a null
# sink, under a throwaway HOME, on a machine kept busy on every core. The
# servers and the load stop when COMMAND ends, whatever happens. Exits 77
# (skipped) when a tool is missing.
set -euo pipefail

for tool in Xvfb pulseaudio parec pactl sox; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop-session: $tool is not installed" >&2
    exit 77
  fi
done

session=$(mktemp -d)
pids=()
stop_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$session"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to ten seconds for a file to be there (and not empty).
await() {
  for _ in $(seq 100); do
    [ -s "$1" ] || [ -S "$1" ] && return 0
    sleep 0.1
  done
  echo "desktop-session: $2 did not start" >&2
  return 1
}

# -displayfd picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$session/display" \
  2>"$session/xvfb.log" &
pids+=($!)
await "$session/display" Xvfb || { cat "$session/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$session/display")"

# The audio server, and the recorder the test starts (KEX_REALUSE_AUDIO_NICE),
# run above the load, as a desktop's audio server does: they are the
# instrument, and only the player is to be starved.
audio=()
if [ "$(id -u)" -eq 0 ]; then
  audio=(nice -n -10)
  export KEX_REALUSE_AUDIO_NICE=-10
  echo "desktop-session: the audio server and the recorder run at nice -10" >&2
else
  echo "desktop-session: not root, so the audio server and the recorder keep normal priority" >&2
fi

mkdir -m 700 "$session/run" "$session/home"
export XDG_RUNTIME_DIR="$session/run" HOME="$session/home"
export XDG_CONFIG_HOME="$session/home/.config"
# The null sink runs at the example files' rate, so that nothing is resampled,
# and never rewinds: what it has rendered stays as its monitor recorded it, as
# sound from a speaker would. Rewinding, it would drop the start of a sound
# that came while it was rendering ahead.
pulse=("--load=module-null-sink rate=44100 norewinds=1" --load=module-native-protocol-unix
  --exit-idle-time=-1 --daemonize=no --log-level=error)
# As root the system's default configuration is refused; load just what is needed.
[ "$(id -u)" -eq 0 ] && pulse=(-n "${pulse[@]}")
"${audio[@]}" pulseaudio "${pulse[@]}" </dev/null >/dev/null &
pids+=($!)
await "$XDG_RUNTIME_DIR/pulse/native" PulseAudio
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export QT_QPA_PLATFORM=xcb

# A busy loop per core at normal priority for the whole run, as another job
# on the machine would be: the player has to hold its sound against it.
cores=$(nproc)
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  pids+=($!)
done
echo "desktop-session: $cores busy processes load the machine" >&2

status=0
"$@" || status=$?
exit "$status"
