#!/usr/bin/env bash
# Builds the Debian packages nolt-system (the console), nolt-server (the service), libnoltcheck1 and
# libnoltcheck-dev (the key-check kit) with CPack in a Release build directory; they land in
# <build>/packages. Dependencies come from the binaries (dpkg-shlibdeps).
# Arguments go to CMake, e.g. -DNOLT_HOMEPAGE_URL=https://...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NOLT_RELEASE_BUILD_DIR:-$root/build-release}"

"$root/scripts/setup.sh"
cd "$root"
# Debian's hardening (fortified functions, stack protector, read-only relocations, immediate binding), as
# a package built by the distribution gets it.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DNOLT_BUILD_TESTS=OFF -DNOLT_BUILD_BENCH=OFF -DNOLT_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@"
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -B "$build/packages")
rm -rf "$build/packages/_CPack_Packages"
ls -1 "$build"/packages/*.deb
