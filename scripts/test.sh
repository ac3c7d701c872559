#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test:
#   1. the normal build: all tests, the plug-in loaded through JUCE's hosting
#      classes and by the headless host, the Debian package tried from a
#      scratch root, and Ardour running the installed plug-ins;
#   2. a short soak: a tone through the plug-in in real time for 30 s, which
#      must come out finite and without a dropout cut rather than faded; its
#      dropouts and wobble are printed;
#   3. the demo of ./scripts/run.sh, shortened, on a clean build folder;
#   4. the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. the concurrent parts under ThreadSanitizer;
#   6. the fuzz targets, each for a bounded time, on the seed corpora in the repo.
# Each build has its own folder under build/; ccache makes rebuilds quick. The
# time each stage took is printed at the end.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}

./scripts/bootstrap.sh test

configure() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
}

build() {
    local dir=$1; shift
    cmake --build "$dir" -j "$jobs" "$@"
}

run_tests() {
    local dir=$1; shift
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

# Each stage's time, for the list at the end.
timings=()
current=
stage() {
    if [ -n "$current" ]; then
        timings+=("$(printf '%6ds  %s' $((SECONDS - stage_started)) "$current")")
    fi

    current=$1
    stage_started=$SECONDS
    echo "== $1"
}

mkdir -p build

stage "normal build and tests"
configure build/release
build build/release
run_tests build/release

# Alone on the machine, so that it hears what a quiet studio machine plays:
# a sender's tone through the plug-in in the headless host for 30 s, judged
# after the synchroniser has had 15 s to settle.
stage "a short soak: a tone through the plug-in for 30 s"
# A non-finite sample fails the stage, and so does a dropout after the
# settling time that starts or ends with a step: whatever held up the
# machine, a gap must fade out and in. Faded dropouts are printed but do not
# fail it: on a shared 2-core machine whose scheduling this script cannot
# control they still happen, and the ten-minute soaks of the runtime README
# measure them under a known load.
build/release/tools/soak/ndir-soak --seconds 30 --settle 15

stage "the demo, shortened, on a clean build folder"
rm -rf build/demo-check
NDIR_BUILD_DIR=build/demo-check NDIR_DEMO_SECONDS=4 ./scripts/run.sh
for picture in received plugin-window; do
    size=$(convert "build/demo-check/demo/$picture.png" -format '%wx%h' info:) \
        || { echo "the demo's $picture.png does not decode"; exit 1; }
    echo "$picture.png decodes: $size"
done

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DNDIR_SANITIZE="address;undefined" -DNDIR_BUILD_BENCHMARKS=OFF
build build/asan
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan

stage "ThreadSanitizer: FIFOs, finder, receiver, sender, processors, runtime"
tsan_suites=(common_tests ndi_tests plugin_tests sender_tests RuntimeTests)
configure build/tsan -DNDIR_SANITIZE=thread -DNDIR_BUILD_PLUGIN=OFF -DNDIR_BUILD_BENCHMARKS=OFF
build build/tsan --target "${tsan_suites[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_tests build/tsan -L "^($(IFS='|'; echo "${tsan_suites[*]}"))\$"

stage "fuzzing"
CC=clang CXX=clang++ configure build/fuzz -DNDIR_BUILD_FUZZERS=ON \
    -DNDIR_BUILD_PLUGIN=OFF -DNDIR_BUILD_TESTS=OFF -DNDIR_BUILD_BENCHMARKS=OFF -DNDIR_BUILD_TOOLS=OFF
build build/fuzz
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz

stage "done"
echo "Time per stage:"
printf '%s\n' "${timings[@]}"
echo "$(printf '%6ds' "$SECONDS")  in all, setting up included"
