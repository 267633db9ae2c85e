#!/usr/bin/env bash
# peak_rss_mb beside payload_mb: the peak resident memory of a whole upgrade run by
# quenstral-flash (both groups flashed into the receiver emulator, the restart confirmed), and
# the megabytes of firmware images it sends. Usage: peak_memory.sh BUILD_DIR RESULTS_DIR.
# Writes RESULTS_DIR/memory.figure; the largest of three runs counts.
set -euo pipefail
build=$1
results=$2
flash=$build/bin/quenstral-flash
upgrade=$build/bin/quenstral-upgrade
emulator=$build/emulator/quenstral-receiver-emulator
pkg=$build/tools/quenstral-pkg/quenstral-pkg

if [ ! -x "$flash" ] || [ ! -x "$emulator" ]; then
  printf 'peak_rss_mb: not measured\npayload_mb: not measured\n' >"$results/memory.figure"
  exit 0
fi

source "$(dirname "$0")/bench_lib.bash"

# One run: a receiver with older firmware on a private bridge directory, upgraded whole; the
# peak in KiB is left in $work/rss. Not run in a subshell, so the emulator is always ended.
run_once() {
  "$emulator" --bridge-dir "$work/bridge" --programming-ms 0 --restart-ms 100 \
    --receiver-version 1.00.00 --remote-version 1.00.00 >"$work/emulator.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    [ -S "$work/bridge/QXUSB-0" ] && break
    sleep 0.05
  done
  /usr/bin/time -f %M -o "$work/rss" \
    "$flash" --yes --bridge-dir "$work/bridge" --wait 30 "$upgrade" >"$work/flash.log" 2>&1 || {
    echo "peak_memory.sh: the upgrade failed:" >&2
    cat "$work/flash.log" >&2
    return 1
  }
  stop_server
}

peak=0
for _ in 1 2 3; do
  run_once
  kb=$(cat "$work/rss")
  [ "$kb" -gt "$peak" ] && peak=$kb
done

# The images of every group of the package the run sent.
payload=$("$pkg" inspect --json "$upgrade" | python3 -c '
import json, sys
package = json.load(sys.stdin)
print(sum(i["dataLength"] for g in package["items"] for i in g.get("items", [])))')

python3 - "$peak" "$payload" >"$results/memory.figure" <<'PY'
import sys
peak_kb, payload = int(sys.argv[1]), int(sys.argv[2])
print(f"peak_rss_mb: {peak_kb / 1024:.1f}")
print(f"payload_mb: {payload / 1048576:.2f}")
PY
