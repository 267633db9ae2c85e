#!/usr/bin/env bash
# fleet_16_vs_1: the wall time of `quenstral-flash --all --yes` upgrading 16 emulated
# receivers at once, over the time it takes for one, every receiver with the same programming
# time; beside it the CPU time of quenstral-flash per receiver in each. Medians over
# interleaved pairs of runs. Usage: fleet.sh BUILD_DIR RESULTS_DIR. Writes
# RESULTS_DIR/fleet.figure, and every run's times to RESULTS_DIR/fleet.txt.
set -euo pipefail
build=$1
results=$2
pairs=${QX_BENCH_FLEET_PAIRS:-5}
programming_ms=${QX_BENCH_FLEET_PROGRAMMING_MS:-1000}
flash=$build/bin/quenstral-flash
upgrade=$build/bin/quenstral-upgrade
emulator=$build/emulator/quenstral-receiver-emulator

names="fleet_16_vs_1 fleet_16_ms fleet_1_ms fleet_cpu_ms_per_receiver_16 fleet_cpu_ms_1"
if [ ! -x "$flash" ] || [ ! -x "$emulator" ]; then
  for name in $names; do echo "$name: not measured"; done >"$results/fleet.figure"
  exit 0
fi

source "$(dirname "$0")/bench_lib.bash"

# Runs a command with its wall and CPU times (to the microsecond) appended to $work/times as
# "count wall_s user_s sys_s"; its exit code.
timed() {
  python3 - "$work/times" "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
code = subprocess.run(sys.argv[3:]).returncode
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
with open(sys.argv[1], "a") as times:
    times.write(f"{sys.argv[2]} {wall:.6f} {usage.ru_utime:.6f} {usage.ru_stime:.6f}\n")
sys.exit(code)
PY
}

# One run over count fresh receivers (older firmware on both parts, so each is upgraded):
# appends "count wall_s user_s sys_s" to $work/times. Not in a subshell, so the emulator is
# always ended.
run_once() {
  local count=$1 bridge=$work/bridge-$1-$RANDOM
  "$emulator" --count "$count" --bridge-dir "$bridge" --programming-ms "$programming_ms" \
    --restart-ms 300 --receiver-version 1.00.00 --remote-version 1.00.00 >"$work/emulator.log" 2>&1 &
  server_pid=$!
  local last=QXUSB-$((count - 1))
  for _ in $(seq 100); do
    [ -S "$bridge/$last" ] && break
    sleep 0.05
  done
  timed "$count" "$flash" --all --yes --bridge-dir "$bridge" "$upgrade" >"$work/flash.log" 2>&1 || {
    echo "fleet.sh: the upgrade of $count receivers failed:" >&2
    tail -5 "$work/flash.log" >&2
    return 1
  }
  # Exit code 0: every receiver was upgraded and confirmed (none starts up to date).
  stop_server
}

: >"$work/times"
for _ in $(seq "$pairs"); do
  run_once 1
  run_once 16
done
cp "$work/times" "$results/fleet.txt"

python3 - "$work/times" >"$results/fleet.figure" <<'PY'
import statistics, sys
runs = {1: [], 16: []}
for line in open(sys.argv[1]):
    count, wall, user, system = line.split()
    runs[int(count)].append((float(wall), float(user) + float(system)))
wall = {n: statistics.median(w for w, _ in r) for n, r in runs.items()}
cpu = {n: statistics.median(c for _, c in r) / n for n, r in runs.items()}
print(f"fleet_16_vs_1: {wall[16] / wall[1]:.3f}")
print(f"fleet_16_ms: {wall[16] * 1000:.0f}")
print(f"fleet_1_ms: {wall[1] * 1000:.0f}")
print(f"fleet_cpu_ms_per_receiver_16: {cpu[16] * 1000:.1f}")
print(f"fleet_cpu_ms_1: {cpu[1] * 1000:.1f}")
PY
