#!/usr/bin/env bash
# The wizard's whole upgrade on Windows, under Wine, held against the Linux build's: both demos
# upgrade an emulated receiver (1.21.00 with remote control 1.19.07) pressed through as a user
# would; the receiver must see the same session from both, and the Windows run must show each
# of its pages and read the package's versions back from the restarted receiver.
# Usage: run_wizard_demos.sh SOURCE_ROOT WINDOWS_BUILD LINUX_BUILD WORK_DIR
set -euo pipefail
root=$1
windows=$2
linux=$3
work=$4
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "wizard demos: $*" >&2
  exit 1
}

run_demo() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    sed "s/^/  $name: /" "$work/$name.log" >&2
    fail "the $name demo failed"
  fi
}

for program in "$linux/bin/quenstral-upgrade" "$linux/emulator/quenstral-receiver-emulator"; do
  [ -x "$program" ] || fail "no $program: scripts/build-windows builds the Linux programs"
done
QX_BUILD_DIR=$linux run_demo linux "$root/scripts/demo" --headless --no-build \
  --out "$work/linux" --trace "$work/linux.jsonl"
QX_WINDOWS_BUILD_DIR=$windows run_demo windows "$root/scripts/demo-windows" --no-build \
  --out "$work/windows" --trace "$work/windows.jsonl"

grep -q "Receiver runs: receiver 1.22.04, remote control 1.20.05" "$work/windows.log" ||
  fail "the receiver did not come back with the package's versions: $(cat "$work/windows.log")"
for page in 1-welcome 2-flash-remote 3-flashing-remote 4-flash-receiver 5-flashing-receiver \
  6-complete; do
  [ -s "$work/windows/$page.png" ] || fail "no picture of the page $page"
done
python3 "$root/tests/e2e/windows/compare_traces.py" "$work/linux.jsonl" "$work/windows.jsonl"
