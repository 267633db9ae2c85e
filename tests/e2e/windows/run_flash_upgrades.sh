#!/usr/bin/env bash
# The command-line upgrade on Windows, under Wine, held against the Linux build's: each
# quenstral-flash --yes upgrades an emulated receiver (1.21.00 with remote control 1.19.07) of
# its own build and must confirm the package's versions; the receiver must see the same
# session from both (the same requests, their bytes, the write sizes and the pauses), and a fresh question to the
# Windows receiver must get the new versions back. The Windows programs share one Wine prefix
# and reach each other by the bridge's named pipes, on a pipe prefix of this run's own.
# Usage: run_flash_upgrades.sh SOURCE_ROOT WINDOWS_BUILD LINUX_BUILD WORK_DIR
set -euo pipefail
root=$1
windows=$2
linux=$3
work=$4
rm -rf "$work"
mkdir -p -m 700 "$work"
emulator_pid=""
confirmed="Upgraded and confirmed: receiver 1.22.04, remote control 1.20.05."

cleanup() {
  [ -z "$emulator_pid" ] || kill -TERM -- "-$emulator_pid" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "flash upgrades: $*" >&2
  exit 1
}

# Waits up to 120 s (a fresh prefix is made by the first program) for the emulator's log $1
# to say that its receiver is plugged in.
wait_plugged_in() {
  for _ in $(seq 1200); do
    grep -q "^plugged in" "$1" 2>/dev/null && return 0
    kill -0 "$emulator_pid" 2>/dev/null || fail "the emulator ended: $(cat "$1")"
    sleep 0.1
  done
  fail "the emulator never plugged its receiver in: $(cat "$1")"
}

# run_upgrade NAME RUNNER EMULATOR FLASH BRIDGE_DIR: one upgrade, the emulator's trace kept as
# WORK/NAME.jsonl and the program's output as WORK/NAME.log. RUNNER is the command the two
# programs start under (env on Linux, Wine's runner on Windows).
run_upgrade() {
  local name=$1 runner=$2 emulator=$3 flash=$4 bridge=$5 log=$work/$1-emulator.log status=0
  setsid "$runner" "$emulator" --receiver-version 1.21.00 --remote-version 1.19.07 \
    --bridge-dir "$bridge" --state "$work/$name-state" --trace "$work/$name.jsonl" >"$log" 2>&1 &
  emulator_pid=$!
  wait_plugged_in "$log"
  "$runner" "$flash" --yes --bridge-dir "$bridge" 2>&1 | tr -d '\r' >"$work/$name.log" ||
    status=$?
  grep -qxF "$confirmed" "$work/$name.log" ||
    fail "quenstral-flash on $name did not confirm the new versions (exit $status):
$(cat "$work/$name.log")"
}

# stop_emulator: SIGINT reaches the emulator as a stop (Ctrl-C under Wine); it saves its state.
stop_emulator() {
  kill -INT -- "-$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  emulator_pid=""
}

for program in "$linux/bin/quenstral-flash" "$linux/emulator/quenstral-receiver-emulator"; do
  [ -x "$program" ] || fail "no $program: scripts/build-windows builds the Linux programs"
done
mkdir -m 700 "$work/linux-bridge"
run_upgrade linux env "$linux/emulator/quenstral-receiver-emulator" "$linux/bin/quenstral-flash" \
  "$work/linux-bridge"
stop_emulator

wine_run=$windows/wine/run
bridge="\\\\.\\pipe\\qx-flash-upgrades-$$"
run_upgrade windows "$wine_run" "$windows/bin/quenstral-receiver-emulator.exe" \
  "$windows/bin/quenstral-flash.exe" "$bridge"
# The session is compared before another program asks the receiver anything.
cp "$work/windows.jsonl" "$work/windows-session.jsonl"
"$wine_run" "$windows/bin/quenstral-flash.exe" --dry-run --bridge-dir "$bridge" 2>&1 |
  tr -d '\r' >"$work/windows-read-back.log" || true
grep -qxF "Receiver runs: receiver 1.22.04, remote control 1.20.05" "$work/windows-read-back.log" ||
  fail "the Windows receiver did not answer with the new versions: $(cat "$work/windows-read-back.log")"
stop_emulator

# The requests alone: the two programs look for the restarted receiver each its own way.
python3 "$root/tests/e2e/windows/compare_traces.py" --requests "$work/linux.jsonl" \
  "$work/windows-session.jsonl"
