#!/usr/bin/env bash
# Sets up, builds from nothing (with AddressSanitizer and UndefinedBehaviorSanitizer), builds the Debian
# packages and runs every test, the packages' checks included.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NOLT_TEST_BUILD_DIR:-$root/build-test}"
export NOLT_RELEASE_BUILD_DIR="${NOLT_RELEASE_BUILD_DIR:-$root/build-release}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DNOLT_BUILD_TESTS=ON -DNOLT_BUILD_BENCH=ON -DNOLT_SANITIZE=ON \
  -DNOLT_PACKAGE_DIR="$NOLT_RELEASE_BUILD_DIR/packages"
cmake --build "$build" -j "$(nproc)"
# The Debian packages, for the test that checks and runs what they ship.
"$root/scripts/package.sh"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
