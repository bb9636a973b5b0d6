#!/usr/bin/env bash
# desktop-session.sh COMMAND... — runs COMMAND inside a desktop of its own: a
# virtual X server on a free display and a private PulseAudio server with a null
# sink, under a throwaway HOME. Both servers stop when COMMAND ends, whatever
# happens. Exits 77 (skipped) when a tool is missing.
set -euo pipefail

for tool in Xvfb pulseaudio parec sox; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop-session: $tool is not installed" >&2
    exit 77
  fi
done

session=$(mktemp -d)
pids=()
stop_servers() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$session"
}
trap stop_servers EXIT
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

mkdir -m 700 "$session/run" "$session/home"
export XDG_RUNTIME_DIR="$session/run" HOME="$session/home"
export XDG_CONFIG_HOME="$session/home/.config"
pulse=(--load=module-null-sink --load=module-native-protocol-unix --exit-idle-time=-1
  --daemonize=no --log-level=error)
# As root the system's default configuration is refused; load just what is needed.
[ "$(id -u)" -eq 0 ] && pulse=(-n "${pulse[@]}")
pulseaudio "${pulse[@]}" </dev/null >/dev/null &
pids+=($!)
await "$XDG_RUNTIME_DIR/pulse/native" PulseAudio
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export QT_QPA_PLATFORM=xcb

status=0
"$@" || status=$?
exit "$status"
