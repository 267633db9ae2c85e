#!/usr/bin/env bash
# startup_to_first_page: quenstral-upgrade from its fork until its welcome page is mapped on a
# virtual X display, against qx-min-dialog (one QDialog with one line of text) doing the same;
# the ratio of the two medians over interleaved runs. Usage: startup.sh BUILD_DIR RESULTS_DIR.
# Writes RESULTS_DIR/startup.figure, and every run's times (us) to RESULTS_DIR/startup.txt.
set -euo pipefail
build=$1
results=$2
runs=${QX_BENCH_STARTUP_RUNS:-21}
# The welcome page's caption, which is the wizard's window title while it is shown.
title="Norvane Quenstral Firmware Upgrade Utility"
upgrade=$build/bin/quenstral-upgrade
dialog=$build/bench/qx-min-dialog
first_map=$build/bench/qx-first-map

source "$(dirname "$0")/bench_lib.bash"

# A display of our own, away from the low numbers other scripts take; one that another server
# takes from under us is given up for the next. -noreset: Xvfb would otherwise reset whenever
# its last client leaves, and refuse the next run's connection meanwhile.
start_xvfb() {
  local d=$1
  if [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; then
    return 1
  fi
  Xvfb ":$d" -nolisten tcp -noreset -screen 0 1024x768x24 2>"$work/xvfb.log" &
  server_pid=$!
  for _ in $(seq 100); do
    xdpyinfo -display ":$d" >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
display=""
for _ in $(seq 10); do
  candidate=$((200 + RANDOM % 800))
  if start_xvfb "$candidate"; then
    display=$candidate
    break
  fi
  stop_server
done
[ -n "$display" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
# An empty private bridge directory: no receiver answers, so every run shows the same page.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# A run that finds no display is tried once more (the server is told not to reset between
# clients, which is when connections are refused, but one retry costs nothing).
time_upgrade() { "$first_map" "$title" 20000 "$upgrade" || "$first_map" "$title" 20000 "$upgrade"; }
time_dialog() {
  "$first_map" "$title" 20000 "$dialog" "$title" || "$first_map" "$title" 20000 "$dialog" "$title"
}

# One unmeasured run of each fills the page cache; then pairs in random order.
time_upgrade >/dev/null
time_dialog >/dev/null
: >"$results/startup.txt"
for _ in $(seq "$runs"); do
  if [ $((RANDOM % 2)) -eq 0 ]; then
    u=$(time_upgrade)
    d=$(time_dialog)
  else
    d=$(time_dialog)
    u=$(time_upgrade)
  fi
  echo "$u $d" >>"$results/startup.txt"
done

python3 - "$results/startup.txt" >"$results/startup.figure" <<'PY'
import statistics, sys
rows = [tuple(map(int, line.split())) for line in open(sys.argv[1]) if line.strip()]
upgrade = statistics.median(r[0] for r in rows)
dialog = statistics.median(r[1] for r in rows)
print(f"startup_to_first_page: {upgrade / dialog:.3f}")
print(f"startup_upgrade_ms: {upgrade / 1000:.1f}")
print(f"startup_dialog_ms: {dialog / 1000:.1f}")
PY
