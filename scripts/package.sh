#!/usr/bin/env bash
# Builds the release configuration and makes the Debian package of the program with CPack:
#   build/package/quorvel_<version>_<architecture>.deb   (the machine's own: amd64, arm64)
#
#   APP_BASE_URL=https://... bash scripts/package.sh   the entry address of the package
#   bash scripts/package.sh --test-package             (or QUORVEL_TEST_PACKAGE=1) a package
#       for tests: it may open the placeholder or a local address, and its version ends in ~test
#   --build-dir DIR   make the package in DIR instead of build/package (the build tree is DIR/tree)
#   --no-setup        do not run scripts/setup.sh first
#
# Without APP_BASE_URL the package would open the placeholder address, which only a test
# package may do. The build uses Debian's hardening flags (dpkg-buildflags).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

out=build/package
source scripts/package-arguments.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake --preset release -B "$tree" "${url_arg[@]}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DQUORVEL_TEST_PACKAGE="$test_package" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null

# Refuse before the long build, with the same check CPack makes.
cmake -DQUORVEL_CPACK_CONFIG="$tree/CPackConfig.cmake" -P packaging/check_entry_address.cmake

cmake --build "$tree" --parallel "${QUORVEL_JOBS:-2}"
rm -f "$out"/quorvel_*.deb
(cd "$tree" && cpack -B "$out" >/dev/null)
deb="$(ls "$out"/quorvel_*.deb)"
echo "package: $deb"
