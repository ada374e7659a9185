#!/bin/sh
# Installs the dependencies and runs the whole test suite: a normal build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build (Debug, so JUCE's assertions and leak
# detectors run; a JUCE assertion fails the test that reached it), a ThreadSanitizer build of
# the link tests and a short libFuzzer run of the message handlers and the state restore.
# GUI tests run under Xvfb with openbox managing its windows, as on a desktop; tests that open
# the link port run in network namespaces.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

JOBS="$(nproc)"
FUZZ_SECONDS="${ORVISTO_FUZZ_SECONDS:-60}"
status=0

configure() {
    dir="$1"; type="$2"; shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

run_ctest() {
    dir="$1"; shift
    xvfb-run -a -s "-screen 0 1920x1080x24" ./scripts/with-openbox.sh \
        ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600 "$@" || status=1
}

configure build/test RelWithDebInfo
cmake --build build/test --target orvisto_all_tests -j "$JOBS"
configure build/asan Debug -DORVISTO_SANITIZE=ON -DORVISTO_BUILD_BENCHMARKS=OFF
cmake --build build/asan --target orvisto_all_tests -j "$JOBS"
configure build/tsan RelWithDebInfo -DORVISTO_TSAN=ON -DORVISTO_BUILD_BENCHMARKS=OFF
cmake --build build/tsan --target LinkTests ProcessorTests -j "$JOBS"
CC=clang CXX=clang++ configure build/fuzz RelWithDebInfo -DORVISTO_FUZZ=ON -DORVISTO_FUZZ_SECONDS="$FUZZ_SECONDS" \
    -DORVISTO_BUILD_TESTS=OFF -DORVISTO_BUILD_BENCHMARKS=OFF
cmake --build build/fuzz --target ClientHandlerFuzz HubHandlerFuzz StateFuzz -j "$JOBS"

echo "== normal build =="
run_ctest build/test

echo "== ASan + UBSan Debug build =="
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
    run_ctest build/asan

echo "== ThreadSanitizer build, link tests =="
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" run_ctest build/tsan -L link

echo "== fuzzing, ${FUZZ_SECONDS} s per target =="
run_ctest build/fuzz

if [ "$status" -eq 0 ]; then echo "All test runs passed."; else echo "Some tests failed." >&2; fi
exit $status
