# shellcheck shell=bash disable=SC2154
# How scripts/test runs one stage's ctest suite, in three groups at once:
#   slow    the real long time-outs (label slow), every one started at once: they only wait
#   matrix  the fault matrix (label e2e), ROWS rows per CPU: a row mostly waits on the job's
#           fixed pauses; never so many that a receiver starved of CPU misses a real 5 s
#           time-out
#   suite   the rest, two tests per CPU
# Each writes its log and its JUnit file (for the reliability report) into the tree.
# Sourced by scripts/test.

# run_ctest DIR STAGE INCLUDE EXCLUDE ROWS: the tests of DIR with a label matching INCLUDE and
# none matching EXCLUDE.
run_ctest() {
  local dir=$1 stage=$2 include=$3 exclude=$4 rows=$5 group i status=0 pids=()
  local groups=(suite matrix)
  [[ slow =~ $exclude ]] || groups=(slow "${groups[@]}")
  for group in "${groups[@]}"; do
    run_group "$dir" "$stage" "$group" "$include" "$exclude" "$rows" &
    pids+=($!)
  done
  local found=0
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || status=1
    show_group "$dir/ctest-$stage-${groups[i]}.log" "${groups[i]}"
    note_retried "$dir/ctest-$stage-${groups[i]}.log" "$stage"
    grep -q "No tests were found" "$dir/ctest-$stage-${groups[i]}.log" || found=1
  done
  # A stage whose selection matches no test (its labels lost on the way to ctest, say) would
  # pass having proven nothing.
  if [ "$found" = 0 ]; then
    echo "scripts/test: stage $stage found no test labelled $include" >&2
    status=1
  fi
  return "$status"
}

# run_group DIR STAGE GROUP INCLUDE EXCLUDE ROWS: one group, as the header says.
run_group() {
  local dir=$1 stage=$2 group=$3 include=$4 exclude=$5 rows=$6 select parallel
  case $group in
    slow) select=(-L slow -LE "$exclude") parallel=64 ;;
    matrix) select=(-L e2e -LE "slow|$exclude") parallel=$((jobs * rows)) ;;
    suite) select=(-LE "e2e|slow|$exclude") parallel=$((jobs * 2)) ;;
  esac
  # A test that fails once runs once more: a fault fails twice. Sanitizer reports are caught
  # apart from this, in files (see sanitized), so a retry never hides one.
  (cd "$dir" && ctest --output-on-failure --parallel "$parallel" --timeout 900 -L "$include" \
    "${select[@]}" --output-junit "junit-$stage-$group.xml" --repeat until-pass:2) \
    >"$dir/ctest-$stage-$group.log" 2>&1
}

# show_group LOG GROUP: the group's verdict, with every failure's output when it failed.
show_group() {
  echo "-- $2 ($1):"
  if grep -q -E "^The following tests FAILED|^Errors while running CTest" "$1"; then
    grep -v -E "^ *Start |^ *[0-9]*/?[0-9]* ?Test +#.* Passed" "$1" | tail -n 300
  else
    grep -E "tests passed|^Total Test time|No tests were found" "$1" || tail -n 5 "$1"
  fi
}

# note_retried LOG STAGE: adds to retried every test of LOG that failed and then passed.
note_retried() {
  local name
  while read -r name; do
    retried+=("$2: $name")
  done < <(awk '
    /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
      line = $0
      sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", line)
      name = line
      sub(/ \.+( |\*).*$/, "", name)
      sub(/  # GetParam\(\).*$/, "", name)
      passed = line ~ / Passed +[0-9.]+ sec$/
      if (!(name in tries)) { order[++count] = name; first[name] = passed }
      tries[name]++
      last[name] = passed
    }
    END {
      for (i = 1; i <= count; i++) {
        name = order[i]
        if (tries[name] > 1 && !first[name] && last[name]) print name
      }
    }' "$1")
}

# report_run DIR STAGE INCLUDE EXCLUDE ROWS: run_ctest with each fault-matrix row's outcome
# written for the reliability report.
report_run() {
  local dir=$1 status=0
  rm -rf "$dir/reliability"
  mkdir -p "$dir/reliability"
  QX_RELIABILITY_DIR=$dir/reliability run_ctest "$@" || status=1
  return "$status"
}

# sanitized DIR COMMAND...: runs COMMAND with every sanitizer report of every process, tests
# and the programs they start alike, written under DIR/sanitizer-reports; any report there
# fails the stage, whatever the tests' own results.
sanitized() {
  local reports=$1/sanitizer-reports status=0
  shift
  rm -rf "$reports"
  mkdir -p "$reports"
  ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan" \
    TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$reports/tsan" "$@" || status=1
  if compgen -G "$reports/*" >/dev/null; then
    echo "scripts/test: sanitizer reports in $reports:" >&2
    head -n 80 "$reports"/* >&2
    status=1
  fi
  return "$status"
}

# wine_ctest DIR STAGE: the tests of a Windows build under Wine, two at a time, with none of an
# earlier run's Wine processes left. Wine's server (wineserver 8.0) can crash when many of its
# processes start and end at once, and a program whose server went away waits for ever; two
# at a time it holds. Each prefix's server is ended before and after the run.
wine_ctest() {
  local dir=$1 stage=$2 prefix status=0 wineserver
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  for prefix in "$dir/wine/prefix" "$dir/wine/display-prefix"; do
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  done
  (cd "$dir" && ctest --output-on-failure --parallel 2 --timeout 600 \
    --output-junit "junit-$stage-suite.xml" --repeat until-pass:2) >"$dir/ctest-$stage-suite.log" 2>&1 ||
    status=1
  for prefix in "$dir/wine/prefix" "$dir/wine/display-prefix"; do
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  done
  show_group "$dir/ctest-$stage-suite.log" suite
  note_retried "$dir/ctest-$stage-suite.log" "$stage"
  return "$status"
}
