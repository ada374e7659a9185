#!/bin/sh
# Installs the dependencies and runs the whole test suite: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build, GUI tests under Xvfb.
set -e
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

JOBS="$(nproc)"
status=0

configure_and_build() {
    dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" --target orvisto_all_tests -j "$JOBS"
}

run_ctest() {
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 600 || status=1
}

configure_and_build build/test
configure_and_build build/asan -DORVISTO_SANITIZE=ON -DORVISTO_BUILD_BENCHMARKS=OFF

echo "== normal build =="
run_ctest build/test

echo "== ASan + UBSan build =="
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
    run_ctest build/asan

exit $status
