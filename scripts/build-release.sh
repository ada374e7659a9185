#!/bin/sh
# Configures and builds Orvisto as it is installed: a Release build without the test suite,
# and so without the entry points that only the tests' host calls.
# Usage: scripts/build-release.sh <build folder> <target>...
set -e
BUILD="$1"
shift
cd "$(dirname "$0")/.."
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVISTO_BUILD_TESTS=OFF -DORVISTO_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" --target "$@"
