#!/usr/bin/env bash
# How long a shop waits on scripts/run.sh: from the command to the application's first window
# mapped on the screen, printed in milliseconds. It runs run.sh as a shop would, on a virtual X
# server of its own, with its own data folder and free ports beside any other back end of this
# PC, and stops the application, the back end and the X server afterwards.
#   bench/run_script_start.sh [--configure]
#     --configure  touches the top CMakeLists.txt first, so that the start configures and builds
#   MELVORA_RUN_DATA  the data folder kept between runs (by default /tmp/melvora-run-start)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

if [ "${1:-}" = "--configure" ]; then touch "$ROOT/CMakeLists.txt"; fi

export XDG_DATA_HOME="${MELVORA_RUN_DATA:-/tmp/melvora-run-start}"
mkdir -p "$XDG_DATA_HOME"
# Chosen once for the folder, as a shop's ports stay the same from one day to the next.
if [ ! -f "$XDG_DATA_HOME/ports" ]; then echo "$(free_port) $(free_port) $(free_port)" >"$XDG_DATA_HOME/ports"; fi
read -r MELVORA_PG_PORT MELVORA_GATEWAY_PORT GUEST_PORT <"$XDG_DATA_HOME/ports"
export MELVORA_PG_PORT MELVORA_GATEWAY_PORT GUEST_PORT MELVORA_SERVER_DETACHED=1

display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY="$display"
unset WAYLAND_DISPLAY

log="$XDG_DATA_HOME/run.log"
start=$(date +%s%N)
setsid bash "$ROOT/scripts/run.sh" >"$log" 2>&1 </dev/null &
run=$!

finish() {
  kill -TERM -- "-$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  bash "$ROOT/scripts/run.sh" --stop-server >>"$log" 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap finish EXIT

# A viewable top-level window of the application; at most 10 minutes (a build from nothing).
mapped=""
for _ in $(seq 1 30000); do
  # The window of the application's class; Qt's helper windows carry the title but no class.
  id="$(xwininfo -display "$display" -root -children 2>/dev/null |
    sed -n 's/^ *\(0x[0-9a-f]*\) "Melvora POS": ("melvora-pos".*/\1/p' | head -1)"
  if [ -n "$id" ] && xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
    mapped=$(date +%s%N)
    break
  fi
  kill -0 "$run" 2>/dev/null || break
  sleep 0.02
done
if [ -z "$mapped" ]; then
  echo "run_script_start: no window; see $log" >&2
  exit 1
fi
echo "run.sh to first window: $(( (mapped - start) / 1000000 )) ms ($(grep -c '^build: nothing changed' "$log" || true) build skipped)"
