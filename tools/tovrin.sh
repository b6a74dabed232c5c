#!/usr/bin/env bash
# Tovrin's one entry point for set-up, building, running, testing and benchmarks.
#
#   tools/tovrin.sh run [args]   install what is missing, build, start Tovrin
#   tools/tovrin.sh test         install what is missing, build and run the
#                                whole test suite headless with AddressSanitizer
#                                + UndefinedBehaviorSanitizer and once more
#                                optimised (Release), the thread tests with
#                                ThreadSanitizer, then every fuzz target;
#                                first it checks the formatting
#   tools/tovrin.sh stress [rounds] [build]  run every test program of a
#                                build the test command made (asan, release or
#                                tsan; default asan) the given number of times
#                                (default 10) beside a busy loop on every core;
#                                reports each failing test with its round
#   tools/tovrin.sh bench [filter]  build optimised, run every benchmark
#   tools/tovrin.sh fuzz [secs]  build and run every libFuzzer target
#   tools/tovrin.sh format       format the sources with clang-format (the
#                                test command checks that they are)
#   tools/tovrin.sh screenshot <file.png>  build, start Tovrin headless with fresh
#                                settings and one document, save a picture
#                                of its main window
#   tools/tovrin.sh sheet-shots <folder>  build, save a picture of each options
#                                sheet and each of its pages into the folder
#                                (Tools "Customize..." with each of its pages
#                                included)
#   tools/tovrin.sh readme-picture  build, save the README's picture of four
#                                channels playing (docs/tovrin-window.png)
#   tools/tovrin.sh deps         only install the missing Debian packages
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_ROOT=${TOVRIN_BUILD_ROOT:-$ROOT/build}
JOBS=${TOVRIN_JOBS:-$(nproc)}

# The sanitizer builds: assertions on, -O1, line tables only (-g1): the
# sanitizers' reports still name file and line, and the build is markedly
# faster than with full debug information. The flags of the Debug type are
# replaced, or its -g would come last and win.
SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
  -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1)

# The sanitizer builds are compiled with clang (14, as the fuzz targets are):
# it compiles them in about two thirds of the processor time GCC takes, and
# its sanitizers check at least as much. The optimised build stays GCC's, as
# the program is shipped, so both compilers' warnings are seen. Without
# clang the sanitizer builds fall back to the default compiler.
SANITIZER_COMPILERS=()
if command -v clang-14 >/dev/null && command -v clang++-14 >/dev/null; then
  SANITIZER_COMPILERS=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi

log() { printf '\n== %s\n' "$*" >&2; }

install_deps() {
  local wanted missing=()
  wanted=$(grep -vE '^\s*(#|$)' "$ROOT/tools/packages.txt")
  for p in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  log "installing ${#missing[@]} Debian packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure() {  # configure <build dir> <cmake args...>
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

build_release() {
  configure "$BUILD_ROOT/release" -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF "$@"
  cmake --build "$BUILD_ROOT/release" -j "$JOBS"
}

cmd_run() {
  install_deps
  log "building Tovrin"
  build_release
  exec "$BUILD_ROOT/release/app/tovrin" "$@"
}

# One stage's result, kept for the summary at the end: "<stage>: <line>".
STAGE_RESULTS=()
STAGES_FAILED=0

# run_ctest <stage> <build dir> [ctest args...]: runs the tests of a build
# and records ctest's count line for the summary.
run_ctest() {
  local stage=$1 dir=$2
  shift 2
  local summary="$dir/ctest-summary.txt" rc=0
  rm -rf "$dir/test-results"
  # A failing part's output is cut in its middle when long, so that its
  # end (where a program that died names the test case it died in) stays.
  rm -f "$dir.tests.cpu"
  with_cpu "$dir.tests.cpu" run_ctest_in "$dir" "$@" | tee "$summary" || rc=$?
  local line cases
  line=$(grep -E 'tests passed|tests failed' "$summary" | tail -n 1 || true)
  [ -n "$line" ] || line="no test ran (exit status $rc)"
  cases=$(count_test_cases "$dir/test-results")
  [ -z "$cases" ] || line="$cases; CTest: $line"
  STAGE_RESULTS+=("$stage: $line")
  if [ "$rc" -ne 0 ]; then
    STAGES_FAILED=$((STAGES_FAILED + 1))
    # The summary names what failed: each failing test case with where its
    # first check failed, and each part that ended without a report of a
    # failing case (a crash, a sanitizer's report, the time limit).
    local failed
    failed=$(failed_test_cases "$dir/test-results")
    [ -z "$failed" ] || STAGE_RESULTS+=("$failed")
    failed=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Timeout)' "$summary" |
      sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [. ]*/  part \1: /' || true)
    [ -z "$failed" ] || STAGE_RESULTS+=("$failed")
    # A program that a signal or a sanitizer ended: the test case it was in.
    failed=$(grep -E '^\[  FATAL   \] ' "$summary" | sed -E 's/^\[  FATAL   \] /  died: /' | sort -u || true)
    [ -z "$failed" ] || STAGE_RESULTS+=("$failed")
  fi
}

# The test programs spend much of their time waiting (media played at its
# own pace, timers, other processes): half as many again as there are jobs
# run at once, so that the processors are not left idle while they wait.
TEST_JOBS=${TOVRIN_TEST_JOBS:-$((JOBS + (JOBS + 1) / 2))}

run_ctest_in() {  # run_ctest_in <build dir> [ctest args...]
  local dir=$1
  shift
  cd "$dir" && ctest -j "$TEST_JOBS" --output-on-failure --test-output-truncation middle --no-tests=error "$@"
}

# failed_test_cases <folder>: one line per failing test case of the
# GoogleTest reports: "  failed <suite>.<case>: <file>:<line>".
failed_test_cases() {
  local files=("$1"/*.xml)
  [ -e "${files[0]}" ] || return 0
  awk 'match($0, /<testcase name="[^"]*"/) { name = substr($0, RSTART + 16, RLENGTH - 17)
         if (match($0, / classname="[^"]*"/)) name = substr($0, RSTART + 12, RLENGTH - 13) "." name }
       match($0, /<failure message="[^&"]*/) {
         print "  failed " name ": " substr($0, RSTART + 18, RLENGTH - 18)
       }' "${files[@]}" | sort -u
}

# count_test_cases <folder>: "<n> test cases run, <f> failed, <d> disabled"
# from the GoogleTest reports of the programs' parts (nothing when there are
# none).
count_test_cases() {
  local files=("$1"/*.xml)
  count_test_cases_in "${files[@]}"
}

# count_test_cases_in <report.xml...>: the same from the reports given.
count_test_cases_in() {
  [ -e "${1:-}" ] || return 0
  # The first element of each report is <testsuites tests=".." failures=".." ...>.
  awk 'match($0, /<testsuites [^>]*>/) {
         root = substr($0, RSTART, RLENGTH)
         if (match(root, / tests="[0-9]+"/)) t += substr(root, RSTART + 8, RLENGTH - 9)
         if (match(root, / failures="[0-9]+"/)) f += substr(root, RSTART + 11, RLENGTH - 12)
         if (match(root, / disabled="[0-9]+"/)) d += substr(root, RSTART + 11, RLENGTH - 12)
       }
       END { printf "%d test cases run, %d failed, %d disabled", t - d, f, d }' "$@"
}

# stage_failed <stage> <what>: a stage that could not run its tests.
stage_failed() {
  STAGE_RESULTS+=("$1: $2")
  STAGES_FAILED=$((STAGES_FAILED + 1))
}

minutes() {  # minutes <seconds>: "<m> min <s> s"
  echo "$(($1 / 60)) min $(($1 % 60)) s"
}

# children_cpu: the processor seconds (user + system) of the ended and
# reaped children of this shell process (of the subshell, in a subshell).
children_cpu() {
  local stat
  read -r stat <"/proc/$BASHPID/stat" 2>/dev/null || { echo 0; return; }
  stat=${stat##*) }  # the fields after the command name
  # Fields 16 and 17 of the line (cutime, cstime) are the 14th and 15th here.
  awk -v tick="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) / tick }' <<<"$stat"
}

# with_cpu <file> <command...>: runs the command (a function of this script)
# in a subshell and writes the processor seconds it and its processes took
# to the file; its exit status is the command's.
with_cpu() {
  local file=$1
  shift
  (
    rc=0
    "$@" || rc=$?
    children_cpu >"$file"
    exit "$rc"
  )
}

# cpu_minutes <file...>: the processor time written by with_cpu, summed, in
# minutes (a step that did not run wrote none: "?" when none did).
cpu_minutes() {
  local f total=0 s found=0
  for f in "$@"; do
    s=$(cat "$f" 2>/dev/null) || continue
    total=$((total + s))
    found=1
  done
  [ "$found" -eq 1 ] || { echo "?"; return; }
  awk -v s="$total" 'BEGIN { printf "%.1f min", s / 60 }'
}

stage_time() {  # stage_time <stage> <start seconds> [what the time went on]
  STAGE_RESULTS+=("$1: $(minutes $((SECONDS - $2)))${3:+ ($3)}")
}

# machine_facts: the processors the command may use (and a CPU quota of its
# control group, which nproc does not show), and the memory: the figures the
# stages' times depend on.
machine_facts() {
  local quota="" max period
  if [ -r /sys/fs/cgroup/cpu.max ] && read -r max period </sys/fs/cgroup/cpu.max && [ "$max" != max ]; then
    quota=", a CPU quota of $(awk -v m="$max" -v p="$period" 'BEGIN { printf "%.1f", m / p }') processors"
  fi
  echo "Machine: $(nproc) processors$quota, $(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) of memory; $JOBS jobs at once, $TEST_JOBS test programs"
}

# The environment the test programs run in: headless, and the sanitizers'
# options.
test_environment() {
  export QT_QPA_PLATFORM=offscreen
  # No sound server runs where the tests do. autoaudiosink would then try
  # the JACK sink, whose client library crashed test programs (in its own
  # code, on the streaming thread that set the sink ready): the tests' audio
  # goes to the other sinks, as on a desktop whose sound server answers.
  export GST_PLUGIN_FEATURE_RANK="jackaudiosink:NONE,jackaudiosrc:NONE${GST_PLUGIN_FEATURE_RANK:+,$GST_PLUGIN_FEATURE_RANK}"
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$ROOT/tools/asan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
}

# GStreamer's plugin registry is made here, once, by one process that is
# not under a sanitizer, and the test programs then only read it: on a
# machine that has none yet, each program (eight start at once) would scan
# the plugins itself, and where the scan's helper process gives up under
# load the plugins are loaded into the program, whose sanitizer reports
# what they keep for the life of the process (interned names) as leaks.
# The registry is the build root's own file, so a test that gives its
# programs a cache folder of their own reads the same one.
make_gst_registry() {
  command -v gst-inspect-1.0 >/dev/null || return 0
  mkdir -p "$BUILD_ROOT"
  export GST_REGISTRY="${GST_REGISTRY:-$BUILD_ROOT/gst-registry.bin}"
  if gst-inspect-1.0 coreelements >/dev/null 2>&1; then
    export GST_REGISTRY_UPDATE=no
  fi
}

# The builds after the first run beside the tests of the stage before them,
# at the scheduler's idle priority: the test programs spend much of their
# time waiting (for media played at their own pace, for timers, for other
# processes), and a build only takes the processor time they leave, so the
# tests keep the machine as they would alone. Each background build writes
# its output to <build dir>.log (shown when its stage starts) and its exit
# status to <build dir>.status.
BACKGROUND_BUILD=0  # pid of the running background build (0: none)

# background <command...>: runs the command (a function of this script) in
# the background at idle priority (nice 19 where the idle class is not
# available), in a process group of its own so that it can be ended whole.
background() {
  set -m
  (
    chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@"
  ) </dev/null &
  BACKGROUND_BUILD=$!
  set +m
}

# finish_background_build: waits for the background build to end.
finish_background_build() {
  [ "$BACKGROUND_BUILD" -ne 0 ] || return 0
  wait "$BACKGROUND_BUILD" || true
  BACKGROUND_BUILD=0
}

# build_logged <dir> <command...>: runs the command with its output in
# <dir>.log and its exit status in <dir>.status.
build_logged() {
  local dir=$1 rc=0
  shift
  mkdir -p "$(dirname "$dir")"
  rm -f "$dir.status" "$dir.time" "$dir.cpu"
  local start=$SECONDS
  with_cpu "$dir.cpu" "$@" >"$dir.log" 2>&1 || rc=$?
  echo "$((SECONDS - start))" >"$dir.time"
  echo "$rc" >"$dir.status"
}

# build_time <dir>: how long a logged build took ("" when unknown).
build_time() {
  local s
  s=$(cat "$1.time" 2>/dev/null) || return 0
  echo "$(minutes "$s")"
}

# build_result <dir>: shows a logged build's output; fails when it failed.
build_result() {
  local dir=$1 rc
  cat "$dir.log" 2>/dev/null || true
  rc=$(cat "$dir.status" 2>/dev/null || echo 1)
  [ "$rc" -eq 0 ]
}

# The test stages' builds, each configured and built in its own folder.
build_asan() {
  # The test programs' own sources are most of the build: they are compiled
  # up to twenty-four to a unit (tools/unity_alone.py deals them into units in
  # which no two share a name), at -O0 and without UBSan's checks of each access (vptr,
  # alignment, null), the costliest to compile; the code under test keeps
  # -O1 and every check, its sources up to eight to a unit (those that may
  # not share one alone).
  configure "$BUILD_ROOT/asan" "${SANITIZER_COMPILERS[@]}" "${SANITIZER_FLAGS[@]}" -DTOVRIN_SANITIZE=address,undefined \
    -DTOVRIN_UNITY_TESTS=24 "-DTOVRIN_TEST_OPT=-O0 -fno-sanitize=vptr,alignment,null" \
    -DTOVRIN_UNITY_LIBRARIES=8 &&
    cmake --build "$BUILD_ROOT/asan" -j "$JOBS"
}

build_release_tests() {
  # The code under test as shipped (-O3, its sources several to a unit); the test
  # programs' own sources at -O0, grouped as in the ASan build. The
  # benchmarks are built too (not run; at -O0), so a change that breaks one
  # fails here.
  configure "$BUILD_ROOT/release-tests" -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=ON \
    -DTOVRIN_TEST_OPT=-O0 -DTOVRIN_UNITY_TESTS=24 -DTOVRIN_BUILD_BENCH=ON -DTOVRIN_BENCH_OPT=-O0 &&
    cmake --build "$BUILD_ROOT/release-tests" -j "$JOBS"
}

# Each grouped test source checked on its own (syntax only, in the
# optimised build's folder), so one that compiles only because another file
# of its unit includes what it uses fails. Nothing waits for it: it runs
# beside the ThreadSanitizer tests and the fuzz targets, in the processor
# time they leave.
build_sources_alone() {
  cmake --build "$BUILD_ROOT/release-tests" -j "$JOBS" --target tovrin_test_sources_alone
}

# The Qt-free thread code under ThreadSanitizer: the platform's events, the
# frame processor, the MNG reader and writer, the OOV connection, the frame
# hand-off and, once it exists, the engine. GStreamer and Qt are not built
# for ThreadSanitizer, so only these programs are built.
TSAN_TARGETS=(tovrin_platform_tests tovrin_frame_processor_tests tovrin_mng_tests tovrin_oov_tests
  tovrin_dshow_handoff_tests)
TSAN_FOLDERS="platform|frame_processor|mng|oov|dshow/handoff"

# tsan_find_engine: adds the engine's tests once the configured TSan build
# has them.
tsan_find_engine() {
  # The list is taken whole first: `grep -q` would end the pipe early and
  # make ninja fail on the closed pipe (pipefail).
  local all
  all=$(ninja -C "$BUILD_ROOT/tsan" -t targets all 2>/dev/null || true)
  if grep -q '^tovrin_engine_tests:' <<<"$all"; then
    TSAN_TARGETS+=(tovrin_engine_tests)
    TSAN_FOLDERS="$TSAN_FOLDERS|engine"
  fi
}

build_tsan() {
  configure "$BUILD_ROOT/tsan" "${SANITIZER_COMPILERS[@]}" "${SANITIZER_FLAGS[@]}" -DTOVRIN_SANITIZE=thread -DTOVRIN_BUILD_APP=OFF \
    -DTOVRIN_UNITY_TESTS=24 -DTOVRIN_UNITY_LIBRARIES=8 || return 1
  tsan_find_engine
  cmake --build "$BUILD_ROOT/tsan" -j "$JOBS" --target "${TSAN_TARGETS[@]}"
}

# The later builds, one after the other (run in the background).
build_tsan_and_fuzzers() {
  build_logged "$BUILD_ROOT/tsan" build_tsan
  build_logged "$BUILD_ROOT/fuzz" build_fuzzers
}

cmd_test() {
  install_deps
  test_environment
  make_gst_registry
  local t0=$SECONDS t

  # 0. The sources keep the project's clang-format style.
  if check_format; then
    STAGE_RESULTS+=("Formatting: every source file is formatted")
  else
    stage_failed "Formatting" "files above differ from the clang-format style (tools/tovrin.sh format)"
  fi
  # A background build still running when the command ends (an interrupt)
  # ends with it.
  trap '[ "$BACKGROUND_BUILD" -eq 0 ] || kill -- "-$BACKGROUND_BUILD" 2>/dev/null || true' EXIT

  # 1. The whole suite with AddressSanitizer and UndefinedBehaviorSanitizer.
  t=$SECONDS
  log "building the tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  local asanBuilt=0 built
  rm -f "$BUILD_ROOT/asan.cpu"
  with_cpu "$BUILD_ROOT/asan.cpu" build_asan && asanBuilt=1
  built=$SECONDS
  # 2's build runs beside these tests.
  log "building the tests optimised (Release, no sanitizers) beside the ASan+UBSan tests"
  background build_logged "$BUILD_ROOT/release-tests" build_release_tests
  if [ "$asanBuilt" -eq 1 ]; then
    log "running the tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
    run_ctest "ASan+UBSan" "$BUILD_ROOT/asan"
  else
    stage_failed "ASan+UBSan" "the build failed"
  fi
  stage_time "ASan+UBSan time" "$t" "build $(minutes $((built - t))), tests $(minutes $((SECONDS - built))); processor time: build $(cpu_minutes "$BUILD_ROOT/asan.cpu"), tests $(cpu_minutes "$BUILD_ROOT/asan.tests.cpu")"

  # 2. The whole suite once more, optimised and without sanitizers: faults
  #    that only optimisation shows (undefined behaviour the sanitizers did
  #    not reach, code that relies on -O1) cannot hide.
  t=$SECONDS
  finish_background_build
  built=$SECONDS
  log "the optimised build (Release, no sanitizers)"
  local releaseBuilt=0
  build_result "$BUILD_ROOT/release-tests" && releaseBuilt=1
  # 3's and 4's builds run beside these tests.
  log "building the thread tests (ThreadSanitizer) and the fuzz targets beside the Release tests"
  background build_tsan_and_fuzzers
  if [ "$releaseBuilt" -eq 1 ]; then
    log "running the tests (Release)"
    run_ctest "Release" "$BUILD_ROOT/release-tests"
  else
    stage_failed "Release" "the build failed"
  fi
  stage_time "Release time" "$t" "its build $(build_time "$BUILD_ROOT/release-tests") beside the ASan+UBSan tests, $(minutes $((built - t))) of it after them; tests $(minutes $((SECONDS - built))); processor time: build $(cpu_minutes "$BUILD_ROOT/release-tests.cpu"), tests $(cpu_minutes "$BUILD_ROOT/release-tests.tests.cpu")"

  # 3. The Qt-free thread code under ThreadSanitizer.
  t=$SECONDS
  finish_background_build
  # 5's check runs beside these tests and the fuzz targets.
  local tAlone=$SECONDS
  if [ "$releaseBuilt" -eq 1 ]; then
    log "checking that each test source compiles on its own, beside the thread tests and the fuzz targets"
    background build_logged "$BUILD_ROOT/sources-alone" build_sources_alone
  fi
  log "the thread tests' build (ThreadSanitizer)"
  tsan_find_engine
  if build_result "$BUILD_ROOT/tsan"; then
    log "running the thread tests (ThreadSanitizer): ${TSAN_TARGETS[*]}"
    run_ctest "ThreadSanitizer (${TSAN_TARGETS[*]})" "$BUILD_ROOT/tsan" -R "^($TSAN_FOLDERS)\\."
  else
    stage_failed "ThreadSanitizer" "the build failed"
  fi
  stage_time "ThreadSanitizer time" "$t" "its build $(build_time "$BUILD_ROOT/tsan"), the fuzz targets' $(build_time "$BUILD_ROOT/fuzz"), beside the Release tests; processor time: builds $(cpu_minutes "$BUILD_ROOT/tsan.cpu") and $(cpu_minutes "$BUILD_ROOT/fuzz.cpu"), tests $(cpu_minutes "$BUILD_ROOT/tsan.tests.cpu")"

  # 4. The fuzz targets, each for a bounded time.
  t=$SECONDS
  log "the fuzz targets' build"
  if ! build_result "$BUILD_ROOT/fuzz"; then
    stage_failed "Fuzzing" "the build failed"
  elif rm -f "$BUILD_ROOT/fuzz.run.cpu" && with_cpu "$BUILD_ROOT/fuzz.run.cpu" run_fuzzers "${TOVRIN_FUZZ_SECONDS:-6}"; then
    STAGE_RESULTS+=("Fuzzing: every target ran clean")
  else
    stage_failed "Fuzzing" "a target failed (see above)"
  fi
  stage_time "Fuzzing time" "$t" "processor time $(cpu_minutes "$BUILD_ROOT/fuzz.run.cpu")"

  # 5. Each test source on its own (its check ran beside 3 and 4).
  t=$SECONDS
  finish_background_build
  log "the test sources, each on its own"
  if [ "$releaseBuilt" -ne 1 ]; then
    stage_failed "Test sources alone" "the optimised build failed"
  elif build_result "$BUILD_ROOT/sources-alone"; then
    STAGE_RESULTS+=("Test sources alone: each test source compiles on its own")
  else
    stage_failed "Test sources alone" "a test source does not compile on its own (see above)"
  fi
  stage_time "Test sources alone time" "$tAlone" "$(minutes $((SECONDS - t))) of it after the fuzz targets; processor time $(cpu_minutes "$BUILD_ROOT/sources-alone.cpu")"
  stage_time "Total time" "$t0" "processor time of the builds and tests: $(cpu_minutes "$BUILD_ROOT"/{asan,release-tests,tsan,fuzz,sources-alone}.cpu "$BUILD_ROOT"/{asan,release-tests,tsan}.tests.cpu "$BUILD_ROOT/fuzz.run.cpu")"
  STAGE_RESULTS+=("$(machine_facts)")

  # The counts last, after the fuzzers' output.
  log "summary"
  local r
  for r in "${STAGE_RESULTS[@]}"; do echo "$r"; done
  [ "$STAGES_FAILED" -eq 0 ]
}

# The C and C++ sources under version control (every source file outside
# build folders when there is no repository).
source_files() {
  if git -C "$ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$ROOT" ls-files -- '*.cpp' '*.h' '*.c'
  else
    (cd "$ROOT" && find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print)
  fi
}

check_format() {
  log "checking the formatting (clang-format-14)"
  local files
  mapfile -t files < <(source_files)
  [ ${#files[@]} -gt 0 ] || return 0
  # Forty files to a process, $JOBS processes at once.
  (cd "$ROOT" && printf '%s\0' "${files[@]}" | xargs -0 -n 40 -P "$JOBS" clang-format-14 --dry-run --Werror)
}

cmd_format() {
  install_deps
  local files
  mapfile -t files < <(source_files)
  [ ${#files[@]} -gt 0 ] || return 0
  (cd "$ROOT" && clang-format-14 -i "${files[@]}")
}

# Builds the libFuzzer targets with clang.
build_fuzzers() {
  local dir="$BUILD_ROOT/fuzz"
  ls "$ROOT"/fuzz/*_fuzz.cpp >/dev/null 2>&1 || return 0
  log "building the fuzz targets"
  # Checked step by step: the caller may run this inside a condition, where
  # `set -e` does not stop at a failure.
  CC=clang-14 CXX=clang++-14 configure "$dir" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    "${SANITIZER_FLAGS[@]}" -DTOVRIN_FUZZ=ON -DTOVRIN_SANITIZE=address,undefined \
    -DTOVRIN_BUILD_APP=OFF -DTOVRIN_BUILD_TESTS=OFF -DTOVRIN_UNITY_LIBRARIES=8 || return 1
  cmake --build "$dir" -j "$JOBS" --target tovrin_fuzzers
}

# Runs each built libFuzzer target for a bounded time, first replaying the
# kept inputs of fuzz/corpus/<name>/.
run_fuzzers() {
  local seconds=$1 dir="$BUILD_ROOT/fuzz"
  ls "$ROOT"/fuzz/*_fuzz.cpp >/dev/null 2>&1 || return 0
  # The targets run $JOBS at once (each on a core of its own, for its full
  # time); their results are shown in name order once all have ended.
  local f name kept running=0 failed=0 names=()
  for f in "$dir"/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name=$(basename "$f" _fuzz)
    names+=("$name")
    kept="$ROOT/fuzz/corpus/$name"
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    log "fuzzing $name for ${seconds}s"
    fuzz_one "$f" "$kept" "$seconds" "$dir/$name" &
    running=$((running + 1))
  done
  wait || true
  local rc
  for name in "${names[@]}"; do
    echo "-- $name"
    tail -n 2 "$dir/$name.log"
    rc=$(cat "$dir/$name.status" 2>/dev/null || echo 1)
    if [ "$rc" -ne 0 ]; then
      tail -n 60 "$dir/$name.log" >&2
      echo "fuzz target $name failed; the input is in $dir/$name-*" >&2
      failed=1
    fi
  done
  return "$failed"
}

# fuzz_one <target> <kept inputs> <seconds> <out>: one fuzz target on a copy
# of its kept inputs; its output goes to <out>.log, its exit status to
# <out>.status.
fuzz_one() {
  local f=$1 kept=$2 seconds=$3 out=$4 work rc=0
  rm -f "$out.status"
  work=$(mktemp -d)
  [ -d "$kept" ] && cp -r "$kept"/. "$work"/
  "$f" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out-" >"$out.log" 2>&1 || rc=$?
  rm -rf "$work"
  echo "$rc" >"$out.status"
}

# Starts the program without a display (offscreen), with a throw-away home
# folder so that the user's settings are neither read nor changed, and has it
# save a picture of its main window with one empty document.
cmd_screenshot() {
  local out=${1:-}
  if [ -z "$out" ]; then
    echo "usage: tools/tovrin.sh screenshot <file.png>" >&2
    exit 2
  fi
  case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
  take_picture offscreen --screenshot "$out"
}

# take_picture <platform> <args...>: builds Tovrin and starts it headless on
# the given Qt platform with a throw-away home folder (the user's settings
# are neither read nor changed), with the arguments of a picture command.
# "screen1280" is the offscreen platform on a 1280 x 800 screen.
take_picture() {
  local platform=$1
  shift
  install_deps
  log "building Tovrin"
  configure "$BUILD_ROOT/release" -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF
  cmake --build "$BUILD_ROOT/release" -j "$JOBS" --target tovrin
  local home rc=0
  home=$(mktemp -d)
  mkdir -p -m 700 "$home/run"
  if [ "$platform" = screen1280 ]; then
    printf '%s\n' '{"screens":[{"name":"tovrin","x":0,"y":0,"width":1280,"height":800,' \
      '"logicalDpi":96,"logicalWidth":338,"logicalHeight":211}]}' >"$home/screen.json"
    platform="offscreen:configfile=$home/screen.json"
  fi
  log "taking the picture"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM="$platform" \
    "$BUILD_ROOT/release/app/tovrin" "$@" || rc=$?
  rm -rf "$home"
  return "$rc"
}

# The README's picture: four generated clips playing with the controller
# pane, on a 1280 x 800 offscreen screen, into docs/tovrin-window.png.
cmd_readme_picture() {
  mkdir -p "$ROOT/docs"
  take_picture screen1280 --screenshot-playing "$ROOT/docs/tovrin-window.png"
}

# A picture of each options sheet of a document and of each of its pages,
# taken headless as the screenshot command does.
cmd_sheet_shots() {
  local out=${1:-}
  if [ -z "$out" ]; then
    echo "usage: tools/tovrin.sh sheet-shots <folder>" >&2
    exit 2
  fi
  case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
  mkdir -p "$out"
  install_deps
  log "building Tovrin"
  configure "$BUILD_ROOT/release" -DCMAKE_BUILD_TYPE=Release -DTOVRIN_BUILD_TESTS=OFF
  cmake --build "$BUILD_ROOT/release" -j "$JOBS" --target tovrin
  local home rc=0 shot
  home=$(mktemp -d)
  mkdir -p -m 700 "$home/run"
  # The pictures are taken on a 1280 x 800 screen (the offscreen platform's
  # own is 800 x 600), the smallest the windows are made to fit.
  printf '%s\n' '{"screens":[{"name":"tovrin","x":0,"y":0,"width":1280,"height":800,' \
    '"logicalDpi":96,"logicalWidth":338,"logicalHeight":211}]}' >"$home/screen.json"
  local platform="offscreen:configfile=$home/screen.json"
  # sheet, file name, page
  for shot in "properties properties 0" "options options 0" "options options-general 0" \
              "options options-media-document 1" "options options-open-media-source 2" \
              "options options-read-stream 3" "options options-capture-image 5" "options options-video 6" \
              "options-readonly options-readonly 1" \
              "options-readonly options-readonly-general 0" "tree tree 1" "tree tree-general 0" \
              "tree-devices tree-group 2" "tree-devices tree-webcam 6" "options options-graph 9" \
              "save-jpeg save-jpeg 0" "save-jpeg2000 save-jpeg2000 0" \
              "save-png save-png 0" "save-gif save-gif 0" "save-tiff save-tiff 0" \
              "files-of-type files-of-type 0" "sort-by sort-by 0" "read-stream read-stream 0"; do
    set -- $shot
    log "picture of $2"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM="$platform" \
      "$BUILD_ROOT/release/app/tovrin" --screenshot-sheet "$1" "$out/$2.png" --page "$3" || rc=$?
  done
  # Tools "Customize...": each of its pages, as many as the sheet has (the
  # program ends with 3 for a page the sheet does not have).
  local page status
  for page in 0 1 2 3 4 5 6 7; do
    log "picture of customize-$page"
    status=0
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
      XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM="$platform" \
      "$BUILD_ROOT/release/app/tovrin" --screenshot-sheet customize "$out/customize-$page.png" --page "$page" ||
      status=$?
    [ "$status" -eq 3 ] && break
    [ "$status" -ne 0 ] && rc=$status
  done
  rm -rf "$home"
  return "$rc"
}

# The stress run: every test program of one build the test command made, run
# `rounds` times while a busy loop spins on every core, so that a test that
# only holds on an idle machine fails here. Each round runs every program in
# the build's parts (GoogleTest's sharding, as CTest does), up to $JOBS
# processes at once, each part bounded by TOVRIN_STRESS_TIMEOUT seconds (1200,
# CTest's bound). At the end every failure is listed with its round: a
# failing test case by name (from the part's GoogleTest report), and a part
# that ended without one (a sanitizer's report, a crash, the time limit) with
# the test case it was running. The logs of failed parts stay in
# $BUILD_ROOT/stress/<build>.
STRESS_PART_TIMEOUT=${TOVRIN_STRESS_TIMEOUT:-1200}
STRESS_BUSY=()
declare -A STRESS_PARTS=()  # pid of a running part -> its files' path without suffix

cmd_stress() {
  local rounds=${1:-10} build=${2:-asan} dir
  case "$rounds" in '' | *[!0-9]* | 0)
    echo "usage: tools/tovrin.sh stress [rounds] [asan|release|tsan]" >&2
    return 2
    ;;
  esac
  case "$build" in
    asan) dir="$BUILD_ROOT/asan" ;;
    release) dir="$BUILD_ROOT/release-tests" ;;
    tsan) dir="$BUILD_ROOT/tsan" ;;
    *)
      echo "usage: tools/tovrin.sh stress [rounds] [asan|release|tsan]" >&2
      return 2
      ;;
  esac
  local programs=() p
  for p in "$dir"/tests/tovrin_*_tests; do
    [ -x "$p" ] && programs+=("$p")
  done
  if [ ${#programs[@]} -eq 0 ]; then
    echo "no test programs in $dir: tools/tovrin.sh test builds them" >&2
    return 2
  fi
  local shards
  shards=$(sed -n 's/^TOVRIN_TEST_SHARDS:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  case "$shards" in '' | *[!0-9]*) shards=6 ;; esac
  [ "$shards" -gt 0 ] || shards=1
  test_environment
  make_gst_registry

  local out="$BUILD_ROOT/stress/$build"
  rm -rf "$out"
  mkdir -p "$out"
  # The busy loops and the parts still running (their time limit passes a
  # signal on to the program) end with the command, however it ends.
  STRESS_BUSY=()
  STRESS_PARTS=()
  trap 'kill "${STRESS_BUSY[@]}" "${!STRESS_PARTS[@]}" 2>/dev/null || true' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  local i
  for ((i = 0; i < $(nproc); i++)); do
    (while :; do :; done) &
    STRESS_BUSY+=($!)
  done
  log "stress: ${#programs[@]} test programs of $dir, $rounds rounds, $shards parts each," \
    "$JOBS at once, beside ${#STRESS_BUSY[@]} busy loops"

  local failures=() round name k base t before f rc line failed
  for ((round = 1; round <= rounds; round++)); do
    t=$SECONDS
    mkdir -p "$out/round$round"
    for p in "${programs[@]}"; do
      name=$(basename "$p")
      for ((k = 0; k < shards; k++)); do
        [ ${#STRESS_PARTS[@]} -lt "$JOBS" ] || stress_reap_part
        base="$out/round$round/$name.$((k + 1))of$shards"
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$k timeout -k 10 "$STRESS_PART_TIMEOUT" \
          "$p" --gtest_output="xml:$base.xml" >"$base.log" 2>&1 &
        STRESS_PARTS[$!]=$base
      done
    done
    while [ ${#STRESS_PARTS[@]} -gt 0 ]; do stress_reap_part; done

    before=${#failures[@]}
    for f in "$out/round$round"/*.status; do
      base=${f%.status}
      rc=$(cat "$f")
      failed=()
      [ ! -f "$base.xml" ] || mapfile -t failed < <(stress_failed_cases "$base.xml")
      for line in "${failed[@]}"; do
        failures+=("round $round: $line (${base##*/}, log $base.log)")
      done
      if [ "$rc" -ne 0 ] && [ ${#failed[@]} -eq 0 ]; then
        failures+=("round $round: $(stress_part_fault "$base.log" "$rc") (${base##*/}, log $base.log)")
      elif [ "$rc" -eq 0 ] && [ ${#failed[@]} -eq 0 ]; then
        rm -f "$base.log"
      fi
    done
    echo "round $round of $rounds: $((${#failures[@]} - before)) failures, $((SECONDS - t)) s"
  done
  kill "${STRESS_BUSY[@]}" 2>/dev/null || true
  STRESS_BUSY=()

  log "stress summary ($build)"
  for line in "${failures[@]}"; do echo "$line"; done
  local cases
  cases=$(count_test_cases_in "$out"/round*/*.xml)
  echo "Stress ($build): $rounds rounds of ${#programs[@]} programs beside $(nproc) busy loops;" \
    "${cases:-no GoogleTest report}; ${#failures[@]} failures"
  [ ${#failures[@]} -eq 0 ]
}

# Waits until one running part of the stress run has ended and keeps its
# exit status in <part>.status. Bash's own notice of a part that a signal
# ended is not shown: the summary names the part and why it failed.
stress_reap_part() {
  local pid rc running
  {
    while :; do
      # The shell's own list of its running jobs: a part's number may
      # belong to another process once the part has ended.
      running=" $(jobs -rp | tr '\n' ' ') "
      for pid in "${!STRESS_PARTS[@]}"; do
        [[ $running != *" $pid "* ]] || continue
        rc=0
        wait "$pid" || rc=$?
        echo "$rc" >"${STRESS_PARTS[$pid]}.status"
        unset "STRESS_PARTS[$pid]"
        return 0
      done
      sleep 0.2
    done
  } 2>/dev/null
}

# stress_failed_cases <report.xml>: "Suite.Case" of each failed test case of
# a GoogleTest report.
stress_failed_cases() {
  awk 'match($0, /<testcase [^>]*>/) {
         tc = substr($0, RSTART, RLENGTH)
         name = ""; suite = ""
         if (match(tc, / name="[^"]*"/)) name = substr(tc, RSTART + 7, RLENGTH - 8)
         if (match(tc, / classname="[^"]*"/)) suite = substr(tc, RSTART + 12, RLENGTH - 13)
         reported = 0
       }
       /<failure / && !reported && name != "" { print suite "." name; reported = 1 }' "$1"
}

# stress_part_fault <log> <status>: why a part failed without a failing test
# case: the time limit, a sanitizer's or the runtime's report, or the status;
# with the test case it was running when it ended (if any).
stress_part_fault() {
  local log=$1 rc=$2 what running
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    what="no end within ${STRESS_PART_TIMEOUT} s"
  else
    what=$(grep -m 1 -oE '(ERROR|WARNING): [A-Za-z]+Sanitizer: [^(]*|runtime error: .*|terminate called .*' \
      "$log" 2>/dev/null || true)
    if [ -z "$what" ] && [ "$rc" -gt 128 ]; then
      what="killed by SIG$(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128)))"
    fi
    [ -n "$what" ] || what="exit status $rc"
  fi
  # A program that died names the test case it died in.
  running=$(grep -m 1 -oE '^\[  FATAL   \] .*' "$log" 2>/dev/null | sed -E 's/^\[  FATAL   \] [^:]*: //' || true)
  if [ -n "$running" ]; then
    echo "$running${what:+ ($what)}"
    return
  fi
  # The last test case started and not ended.
  running=$(awk '/^\[ RUN      \] / { t = $4 }
                 /^\[       OK \] |^\[  FAILED  \] |^\[  SKIPPED \] / { if ($4 == t) t = "" }
                 END { print t }' "$log" 2>/dev/null || true)
  if [ -n "$running" ]; then
    echo "$running: $what"
  else
    echo "$what (after its test cases)"
  fi
}

cmd_bench() {
  install_deps
  log "building the benchmarks"
  build_release -DTOVRIN_BUILD_BENCH=ON
  local filter=${1:-}
  for b in "$BUILD_ROOT"/release/bench/*_bench; do
    [ -x "$b" ] || continue
    log "$(basename "$b")"
    "$b" ${filter:+--benchmark_filter="$filter"}
  done
}

case "${1:-}" in
  run) shift; cmd_run "$@" ;;
  test) shift; cmd_test "$@" ;;
  stress) shift; cmd_stress "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  fuzz) shift; install_deps; build_fuzzers && run_fuzzers "${1:-60}" ;;
  screenshot) shift; cmd_screenshot "$@" ;;
  sheet-shots) shift; cmd_sheet_shots "$@" ;;
  readme-picture) cmd_readme_picture ;;
  format) shift; cmd_format ;;
  deps) install_deps ;;
  *) sed -n '2,/^set /p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
