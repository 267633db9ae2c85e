# shellcheck shell=bash disable=SC2154
# The stages of scripts/test: building a stage's tree, running its tests, and the run's end.
# Sourced by scripts/test, which sets root, builds, jobs and stage_table.

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp}
times=() failed=() retried=()
build_pid="" build_started=0
trap '[ -z "$build_pid" ] || kill -- -"$build_pid" 2>/dev/null || true' EXIT

# stage_row NAME: the stage's line of stage_table; fails for a name not in it.
stage_row() {
  local row
  for row in "${stage_table[@]}"; do
    if [ "${row%% *}" = "$1" ]; then
      echo "$row"
      return 0
    fi
  done
  return 1
}

# programs_of FILE INCLUDE EXCLUDE: the test programs of FILE ("NAME LABEL;LABEL" a line) with
# a label matching INCLUDE and none matching EXCLUDE, as ctest's -L and -LE choose tests.
programs_of() {
  local name labels label hit
  while read -r name labels; do
    hit=0
    for label in ${labels//;/ }; do
      [[ $label =~ $3 ]] && continue 2
      [[ $label =~ $2 ]] && hit=1
    done
    if [ "$hit" = 1 ]; then echo "$name"; fi
  done <"$1"
}

# build_stage NAME: configures the stage's tree and builds it, or only its tests' programs.
build_stage() {
  local name tree options what include exclude rows how dir configure=() targets=()
  read -r name tree options what include exclude rows how <<<"$(stage_row "$1")"
  dir=$builds/$tree
  if [ "$how" = fuzz ]; then
    QX_FUZZ_BUILD_DIR=$dir "$root/scripts/fuzz" --build-only all
    return
  fi
  if [ "$how" = windows ]; then
    QX_BUILD_JOBS=$jobs QX_LINUX_BUILD=$builds/build "$root/scripts/build-windows" "$dir" >/dev/null
    return
  fi
  [ "$options" = - ] || IFS=, read -r -a configure <<<"$options"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}" >/dev/null || return
  if [ "$what" = tests ]; then
    mapfile -t targets < <(programs_of "$dir/qx-test-programs.txt" "$include" "$exclude")
  fi
  cmake --build "$dir" --parallel "$jobs" ${targets[@]:+--target "${targets[@]}"}
}

# build_log NAME: where the stage's background build writes, inside its tree.
build_log() {
  local tree
  read -r _ tree _ <<<"$(stage_row "$1")"
  mkdir -p "$builds/$tree"
  echo "$builds/$tree/background-build.log"
}

# start_build NAME: builds the stage's tree in the background at idle priority, so that it
# takes only the CPU time the running tests leave.
start_build() {
  build_started=$SECONDS
  setsid chrt --idle 0 "$root/scripts/test" --build-only "$1" >"$(build_log "$1")" 2>&1 &
  build_pid=$!
}

# finish_build NAME: waits for the stage's build, or builds it now if none runs.
finish_build() {
  local start=$SECONDS status=0
  if [ -z "$build_pid" ]; then
    build_stage "$1" || status=$?
    times+=("$1: built in $((SECONDS - start)) s")
    return "$status"
  fi
  wait "$build_pid" || status=$?
  build_pid=""
  times+=("$1: built in $((SECONDS - build_started)) s, beside the tests ($((SECONDS - start)) s waited)")
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$(build_log "$1")" >&2
    echo "scripts/test: the build of stage $1 failed ($(build_log "$1"))" >&2
  fi
  return "$status"
}

# run_stages NAME...: each stage's tests, the next stage's tree building meanwhile unless it
# is the same tree.
run_stages() {
  local names=("$@") i start tree next_tree
  # The report tells of this run alone: no stage's results of an earlier run stay.
  rm -f "$builds"/build*/junit-*.xml
  for ((i = 0; i < ${#names[@]}; i++)); do
    echo "== scripts/test: ${names[i]}"
    if finish_build "${names[i]}"; then
      read -r _ tree _ <<<"$(stage_row "${names[i]}")"
      if ((i + 1 < ${#names[@]})); then
        read -r _ next_tree _ <<<"$(stage_row "${names[i + 1]}")"
        [ "$next_tree" = "$tree" ] || start_build "${names[i + 1]}"
      fi
      start=$SECONDS
      run_stage "${names[i]}" || failed+=("${names[i]}")
      times+=("${names[i]}: ran in $((SECONDS - start)) s")
    else
      failed+=("${names[i]} (build)")
      if ((i + 1 < ${#names[@]})); then start_build "${names[i + 1]}"; fi
    fi
  done
}

# run_stage NAME: the stage's tests (or fuzz targets) on its built tree.
run_stage() {
  local name tree options what include exclude rows how dir
  read -r name tree options what include exclude rows how <<<"$(stage_row "$1")"
  dir=$builds/$tree
  case $how in
    report) report_run "$dir" "$name" "$include" "$exclude" "$rows" ;;
    plain) run_ctest "$dir" "$name" "$include" "$exclude" "$rows" ;;
    windows) wine_ctest "$dir" "$name" ;;
    sanitized) sanitized "$dir" run_ctest "$dir" "$name" "$include" "$exclude" "$rows" ;;
    fuzz)
      QX_FUZZ_TIMES=${QX_FUZZ_TIMES:-package_load=60} QX_FUZZ_BUILD_DIR=$dir \
        "$root/scripts/fuzz" --no-build all "${QX_FUZZ_SECONDS:-30}"
      ;;
  esac
}

# summary: each stage's times, the tests that passed only on their second try, the verdict.
summary() {
  local line
  echo "== scripts/test: times on $jobs CPUs"
  for line in "${times[@]}"; do echo "   $line"; done
  if [ ${#retried[@]} -gt 0 ]; then
    echo "== scripts/test: passed only on their second try (flaky, look into them):"
    for line in "${retried[@]}"; do echo "   $line"; done
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "== scripts/test: FAILED: ${failed[*]}"
    return 1
  fi
  echo "== scripts/test: passed"
}
